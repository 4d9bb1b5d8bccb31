#pragma once

#include <source_location>
#include <string_view>

namespace quorvin {

// Records every crash in startup.log as "PANIC at {location}: {message}" before the usual report:
// uncaught exceptions and std::terminate on any thread, panic() below, and fatal signals.
void install_panic_hook();

// Ends the process after recording the failure with its source location.
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

}  // namespace quorvin
