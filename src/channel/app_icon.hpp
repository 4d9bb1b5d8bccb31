#pragma once

#include <filesystem>
#include <optional>

namespace quorvin {

// Draws the application icon and makes it the default icon of every window.
void install_window_icon();

inline constexpr int tray_icon_size = 128;

// Writes the application icon as "quorvin-desktop-agent.png" in `directory` for the tray host,
// which needs a file. It has a light rim, for dark panels. Gives the file, or nullopt when it could
// not be written (then there is no icon for the tray).
std::optional<std::filesystem::path> write_tray_icon(const std::filesystem::path& directory);

}  // namespace quorvin
