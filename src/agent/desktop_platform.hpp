#pragma once

#include <string>
#include <vector>

#include "commands/app_state.hpp"

namespace quorvin {

// Start-up from the desktop on: the single-instance claim, the windows and their pages, the command
// router, the tray and the setup hook, then the event loop until the process ends. `argv` is the
// whole command line, program name included.
[[noreturn]] void run_desktop_platform(const std::vector<std::string>& argv, AppState& state);

}  // namespace quorvin
