#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tray.hpp"
#include "commands/app_handle.hpp"
#include "core/error.hpp"

namespace quorvin {

// Everything the setup hook touches, so that it runs the same against fakes in tests.
struct SetupHook {
    AppHandle& app;
    Tray& tray;
    std::vector<std::string> args;  // the process arguments, without the program name
    std::function<void()> install_screenshot_notifier;
    std::function<Result<std::string>()> read_autostart;
    std::function<void(std::string_view)> mirror_autostart;
    std::function<void()> spawn_background_sync;
    std::function<void(std::string_view)> startup_line;
};

// The setup hook: runs once on the main thread before the event loop starts, writing one
// start-up line per milestone from "plugins.ready" to "setup.done". Failures of its steps are
// logged and never stop it.
void run_setup(const SetupHook& hook);

}  // namespace quorvin
