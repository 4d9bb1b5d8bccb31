#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace quorvin {

// Files that carry what the user did (window titles, applications, logs) are readable by their
// owner only, whatever the umask; the folders keep their usual modes.

// Takes group and other permissions away from an existing regular file; a missing one is left
// missing.
void narrow_to_owner(const std::filesystem::path& path);

// Creates an empty file with mode 0600 unless one exists, and narrows one that does.
Status ensure_private_file(const std::filesystem::path& path);

// Appends `text` to the file in one write (concurrent writers never interleave within a line),
// creating it 0600 when missing. Answers whether the text was written.
bool append_private(const std::filesystem::path& path, std::string_view text);

}  // namespace quorvin
