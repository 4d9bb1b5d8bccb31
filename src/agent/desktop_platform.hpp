#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/agent_app.hpp"
#include "commands/app_state.hpp"

namespace quorvin {

// The application and its windows, made first thing: when the start shows a window, the window
// process starts at once, since the web engine's start is the longest part of a first paint and
// it runs meanwhile. A "--minimised" start (every login, by the autostart entry) shows no
// window and starts none of the web engine: the window process comes when a window is shown
// (the tray's open item, or no tray to open it from). Under automation the driver's session
// lives in it, so it starts at once. `argv` is the whole command line, program name included.
std::unique_ptr<AgentApp> start_app(const std::vector<std::string>& argv);

// Start-up from the desktop on: the single-instance claim, the command router, the tray and the
// setup hook, then the event loop until the process ends.
[[noreturn]] void run_desktop_platform(const std::vector<std::string>& argv,
                                       std::unique_ptr<AgentApp> app, AppState& state);

}  // namespace quorvin
