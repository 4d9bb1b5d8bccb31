#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvin {

// The agent's own executable, through /proc/self/exe.
using ExecutableLookup = std::function<Result<std::filesystem::path>()>;
Result<std::filesystem::path> current_executable();

// This platform registers nothing to start with the session: the state is "unsupported", or the
// error word "autostart.registry" when the agent cannot find its own executable.
Result<std::string> read_autostart_state(const ExecutableLookup& executable = current_executable);

// Keeps the settings member `autostart` equal to (state == "on"). "unsupported" changes nothing;
// a settings file that cannot be read is left alone; a failed save is only logged.
void mirror_autostart_state(std::string_view state);

// cmd_get_autostart: the state word, or the error word. Does not mirror.
Result<Json> cmd_get_autostart(const ExecutableLookup& executable = current_executable);

// cmd_set_autostart: never succeeds here; fails with "autostart.unsupported", or
// "autostart.registry" when the executable cannot be found. `enabled` changes nothing.
Result<Json> cmd_set_autostart(bool enabled,
                               const ExecutableLookup& executable = current_executable);

}  // namespace quorvin
