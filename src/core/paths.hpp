#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace quorvin {

// Per-user directories of the agent, after the XDG base-directory rules.
struct Dirs {
    std::filesystem::path home;
    std::filesystem::path data_dir;    // $XDG_DATA_HOME/desktop-agent
    std::filesystem::path config_dir;  // $XDG_CONFIG_HOME/desktop-agent
    std::filesystem::path log_dir;     // $XDG_DATA_HOME/logs, beside data_dir
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment, with the password database standing in for an unset or empty HOME.
EnvLookup process_env();

// HOME (or the password database) decides the defaults; a base-directory variable counts only
// when it holds an absolute path. Fails with "failed to resolve OS-specific config dir".
Result<Dirs> resolve_dirs(const EnvLookup& env);
inline Result<Dirs> resolve_dirs() {
    return resolve_dirs(process_env());
}

// mkdir -p with 0777 before the umask; "creating {}" around the cause on failure.
Status create_dir_all(const std::filesystem::path& dir);

}  // namespace quorvin
