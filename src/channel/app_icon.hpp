#pragma once

#include <cairo.h>

#include <filesystem>
#include <optional>

namespace quorvin {

// The application icon at `size` pixels: a teal rounded square with a white "Q" (a ring and a
// short diagonal tail). `rim` adds a light edge, so the square stands out on a dark panel as
// the teal does on a light one. The caller destroys it.
cairo_surface_t* draw_app_icon(int size, bool rim = false);

inline constexpr int tray_icon_size = 128;

// Writes the application icon as "quorvin-desktop-agent.png" in `directory` for the tray host,
// which needs a file. It has a light rim, for dark panels. Gives the file, or nullopt when it could
// not be written (then there is no icon for the tray).
std::optional<std::filesystem::path> write_tray_icon(const std::filesystem::path& directory);

}  // namespace quorvin
