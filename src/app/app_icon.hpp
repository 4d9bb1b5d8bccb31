#pragma once

#include <filesystem>
#include <optional>

namespace quorvin {

// Draws the application icon, makes it the default icon of every window, and writes it as
// "quorvin-desktop-agent.png" in `directory` for the tray host, which needs a file. Gives the
// file, or nullopt when it could not be written (then there is no icon for the tray).
std::optional<std::filesystem::path> install_app_icon(const std::filesystem::path& directory);

}  // namespace quorvin
