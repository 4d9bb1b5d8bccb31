#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::update {

// A Semantic Versioning 2.0.0 version: "1.2.3", "1.2.3-beta.1", "1.2.3+build.7".
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
};

// Strict form: no leading "v", no leading zeros in numeric parts, non-empty identifiers of
// [0-9A-Za-z-]. Numbers beyond 64 bits are refused.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence (major, minor, patch, then pre-release, a release ranking above its pre-releases);
// when that ties, build metadata decides, compared identifier by identifier the same way.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace quorvin::update
