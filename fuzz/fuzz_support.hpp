#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

// Helpers shared by the fuzz targets: each target is one LLVMFuzzerTestOneInput that hands the
// bytes to the agent's own parser. A crash, a sanitizer report, an uncaught exception or a
// failed check below is a finding.
namespace quorvin::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first line break: two documents in one input (the break itself is
// dropped; without one the second part is empty).
inline std::pair<std::string_view, std::string_view> split_first_line(std::string_view input) {
    const auto end = input.find('\n');
    if (end == std::string_view::npos)
        return {input, {}};
    return {input.substr(0, end), input.substr(end + 1)};
}

// A property of the parser that must hold for every input.
inline void check(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A private folder for targets that go through files, made once per process under TMPDIR
// (tools/run-fuzz gives each target its own and removes it afterwards).
inline const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvin-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    return dir;
}

}  // namespace quorvin::fuzz
