#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"

namespace quorvin {

// {"name":"Quorvin","version":"0.1.12","platform":"linux x86_64"}; always the same object.
Json cmd_app_info();

// The message as written to frontend.log: at most 800 characters, then every CR and every LF
// replaced by " / " on its own (a CR LF pair gives two separators), so one call is one line.
std::string clean_frontend_message(std::string_view message);

// Appends "{unix seconds} [{level}] {message}\n" to frontend.log in the log directory `env` names.
// Every failure (directories, file, write) is swallowed: the command always answers null.
Json cmd_log_frontend(std::string_view level, std::string_view message, const EnvLookup& env);

}  // namespace quorvin
