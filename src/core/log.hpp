#pragma once

#include <spdlog/spdlog.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvin::log {

// Diagnostic records go to standard error. Targets are "quorvin_desktop_agent_lib" and
// "quorvin_desktop_agent_lib::<module>".
inline constexpr std::string_view root = "";
inline constexpr std::string_view tracker = "tracker";
inline constexpr std::string_view sync = "sync";
inline constexpr std::string_view screenshot = "screenshot";
inline constexpr std::string_view activity_capture = "activity_capture";

// Reads the filter from SPDLOG_LEVEL ("info", "warn,quorvin_desktop_agent_lib::sync=debug"; default
// info) and colouring from SPDLOG_STYLE ("always", "never", otherwise automatic). A malformed
// directive is reported on standard error and skipped.
void init();

// Applies a filter text; returns the warning for malformed directives, if any.
std::optional<std::string> apply_filter(std::string_view filter);

// The logger of a module; created on first use, safe from any thread.
spdlog::logger& get(std::string_view module = root);

}  // namespace quorvin::log
