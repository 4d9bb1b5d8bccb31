#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/paths.hpp"
#include "update/process_launcher.hpp"

namespace quorvin::update {

inline constexpr auto exit_delay = std::chrono::milliseconds(150);

struct InstallDeps {
    EnvLookup env;  // APPIMAGE and the data directory
    ProcessLauncher& launcher;
    // Runs the tracker's user stop to completion; its outcome does not matter here.
    std::function<void()> stop_tracking;
    // Ends the application normally (status 0) after the delay, without blocking the caller.
    std::function<void(std::chrono::milliseconds delay)> schedule_exit;
    // The single-instance name is given up just before the new version starts: finding this
    // ending process still holding it, the new one would hand over to it and end too. It is
    // taken back when the start fails.
    std::function<void()> release_instance_name;
    std::function<void()> reclaim_instance_name;
};

// Replaces the running AppImage with the downloaded package at `path` (which must lie directly
// in the updates directory, links resolved), starts it and schedules this process's exit.
// Refuses with "install.not_appimage" before stopping tracking when not run as an AppImage.
// Errors: "install.missing", "install.unexpected_path", "install.not_appimage",
// "install.copy_failed", "install.chmod_failed", "install.not_writable",
// "install.replace_failed", "install.launch", or the data directory's error text.
Status cmd_install_update(const InstallDeps& deps, std::string_view path);

// The file operations of the swap, replaceable so that tests can make one of them fail.
struct SwapOps {
    std::function<int(const char* from, const char* to)> rename;
    std::function<int(const char* path, unsigned mode)> chmod;
};
SwapOps system_swap_ops();

// Puts `package` in place of `target` through "<target stem>.new" and "<target>.old": the
// running file is only moved aside once its replacement is complete, and moved back if the
// replacement cannot take its name.
Status swap_appimage(const std::filesystem::path& package, const std::filesystem::path& target,
                     const SwapOps& ops);

std::filesystem::path staging_path(const std::filesystem::path& target);
std::filesystem::path backup_path(const std::filesystem::path& target);

}  // namespace quorvin::update
