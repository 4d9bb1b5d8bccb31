#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "settings/settings.hpp"

namespace quorvin {

// Start at login through the XDG autostart folders: the session starts every enabled
// <application id>.desktop of the user's folder, or of a system folder when the user has none
// of that name.
//
// State words: "on" (an enabled entry will start the agent at login), "off".
// Error words: "autostart.registry" (the program to start is unknown), "autostart.not_applied"
// (a change could not be written, or did not give the state asked for).

// The program the session should start at next login: the AppImage ($APPIMAGE) when running
// from one, otherwise the running executable, read from `self_link` (a build folder's binary
// for a developer, the installed one otherwise).
using ExecutableLookup = std::function<Result<std::filesystem::path>()>;
Result<std::filesystem::path> login_executable(
    const EnvLookup& env, const std::filesystem::path& self_link = "/proc/self/exe");
Result<std::filesystem::path> current_executable();

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), then each folder of
// $XDG_CONFIG_DIRS (default /etc/xdg) with /autostart appended, in order of precedence.
struct AutostartFolders {
    std::filesystem::path user;
    std::vector<std::filesystem::path> system;
};
Result<AutostartFolders> autostart_folders(const EnvLookup& env);

// The entry written for `executable`: "Exec" starts it with "--minimised", a little after the
// session so that the tray host is up first.
std::string autostart_entry_text(const std::filesystem::path& executable);

// The folders come from `env`. "on" or "off"; the error word "autostart.registry" when the agent
// cannot find its program.
Result<std::string> read_autostart_state(const EnvLookup& env,
                                         const ExecutableLookup& executable = current_executable);

// Keeps the settings member `autostart` equal to (state == "on"). "unsupported" changes nothing;
// a settings file that cannot be read is left alone; a failed save is only logged.
void mirror_autostart_state(const SettingsStore& settings, std::string_view state);

// cmd_get_autostart: the state word, or the error word. Does not mirror.
Result<Json> cmd_get_autostart(const EnvLookup& env,
                               const ExecutableLookup& executable = current_executable);

// cmd_set_autostart: writes the user's entry (atomically) for true; for false removes it, or
// writes one with Hidden=true when a system-wide entry would start the agent anyway. Then reads
// the state back, mirrors it and answers it; a failure logs "autostart.set failed: {word}" at
// warn level and answers the error word.
Result<Json> cmd_set_autostart(const SettingsStore& settings, bool enabled, const EnvLookup& env,
                               const ExecutableLookup& executable = current_executable);

}  // namespace quorvin
