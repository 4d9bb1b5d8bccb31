#include "channel/app_icon.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace quorvin {
namespace {

// A teal rounded square with a white "Q": a ring and a short diagonal tail. `rim` adds a light
// edge, so the square stands out on a dark panel as the teal does on a light one.
GdkPixbuf* draw_icon(int size, bool rim = false) {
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
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

}  // namespace

void install_window_icon() {
    // Every size a window manager or task bar asks for, at scale 1 and 2: each drawn, never
    // scaled from another.
    GList* icons = nullptr;
    for (const int size : {256, 128, 96, 64, 48, 32, 24, 16})
        icons = g_list_append(icons, draw_icon(size));
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

std::optional<std::filesystem::path> write_tray_icon(const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    const auto path = directory / "quorvin-desktop-agent.png";
    // Large enough that a tray at any scale shrinks it rather than blowing it up.
    GdkPixbuf* icon = draw_icon(tray_icon_size, true);
    const bool written =
        !ec && gdk_pixbuf_save(icon, path.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(icon);
    return written ? std::optional(path) : std::nullopt;
}

}  // namespace quorvin
