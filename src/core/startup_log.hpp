#pragma once

#include <string_view>

namespace quorvin {

// Appends "{unix seconds} {text}\n" to startup.log in the log directory. Never fails: every
// error (no home, directory not creatable, file not writable) is swallowed.
void append_startup_line(std::string_view text);

}  // namespace quorvin
