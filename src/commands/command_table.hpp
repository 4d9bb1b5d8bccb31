#pragma once

#include <functional>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/app_state.hpp"
#include "commands/command_router.hpp"
#include "core/paths.hpp"
#include "tracker/tracker_services.hpp"

namespace quorvin {

// What the command bodies reach besides their arguments.
struct CommandDeps {
    AppHandle& app;
    AppState& state;
    // The pieces tracking runs use; the same ones the tray's start and stop use.
    TrackerServices tracker;
    // The settings file, and the keyring the commands keep the bearer token in.
    const SettingsStore& settings;
    SecretBackend& secrets;
    // The environment the commands find their folders by (logs, autostart, downloads).
    EnvLookup env;
    // Asks the main thread to redraw the tray menu in the language just saved.
    std::function<void()> rebuild_tray_menu;
    // Give the single-instance name up for the version an update starts, and take it back when
    // that start fails.
    std::function<void()> release_instance_name = [] {};
    std::function<void()> reclaim_instance_name = [] {};
};

// The 29 commands of the pages, each bound to its body.
std::vector<Command> command_table(const CommandDeps& deps);

}  // namespace quorvin
