#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/paths.hpp"
#include "update/fetch.hpp"

namespace quorvin::update {

// <data dir>/updates, where verified packages are kept.
Result<std::filesystem::path> updates_dir(const EnvLookup& env);

// Fetches the package into the updates directory as "quorvin-setup-{first 16 digest digits}.exe"
// and answers its full path. The body streams through the digest into a temporary file that
// gets the final name only once size and digest matched; a failure leaves no file behind.
// Errors: "download.unreachable", "download.http", "download.truncated", "download.size",
// "download.digest", or the text of a file-system or client failure.
Result<std::string> cmd_download_update(HttpTransport& http, const EnvLookup& env,
                                        std::string_view url, std::string_view sha256,
                                        std::optional<std::uint64_t> size);

}  // namespace quorvin::update
