#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorvin {

// The whole file; the operating system's error text on failure.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates `path`, writes `text` and flushes it to the disk, so that a rename that
// follows never publishes a file whose data is not there yet.
Status write_durably(const std::filesystem::path& path, std::string_view text);

// Writes `temporary` durably, then renames it over `path`: readers see the old or the new
// file, never a partial one ("writing {}" / "renaming to {}" around the cause).
Status replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                    std::string_view text);

}  // namespace quorvin
