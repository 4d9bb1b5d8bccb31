#include "channel/app_icon.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace quorvin {

cairo_surface_t* draw_app_icon(int size, bool rim) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    const double s = size;
    const double r = s * 0.22;
    cairo_new_sub_path(cr);
    cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.059, 0.463, 0.431);
    if (rim) {
        // The square's edge, stroked inside it (the clip keeps the outer half off).
        const double width = std::max(2.0, s * 0.12);
        cairo_fill_preserve(cr);
        cairo_save(cr);
        cairo_clip_preserve(cr);
        cairo_set_source_rgba(cr, 0.88, 0.96, 0.95, 1);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
        cairo_restore(cr);
    } else {
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, s * 0.11);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, s * 0.47, s * 0.47, s * 0.24, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, s * 0.58, s * 0.58);
    cairo_line_to(cr, s * 0.76, s * 0.76);
    cairo_stroke(cr);
    cairo_destroy(cr);
    return surface;
}

std::optional<std::filesystem::path> write_tray_icon(const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    const auto path = directory / "quorvin-desktop-agent.png";
    // Large enough that a tray at any scale shrinks it rather than blowing it up.
    cairo_surface_t* icon = draw_app_icon(tray_icon_size, true);
    const bool written =
        !ec && cairo_surface_write_to_png(icon, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(icon);
    return written ? std::optional(path) : std::nullopt;
}

}  // namespace quorvin
