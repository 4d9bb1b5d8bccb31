#include "window/window_icon.hpp"

#include <gtk/gtk.h>

#include "channel/app_icon.hpp"

namespace quorvin {

void install_window_icon() {
    // Every size a window manager or task bar asks for, at scale 1 and 2: each drawn, never
    // scaled from another.
    GList* icons = nullptr;
    for (const int size : {256, 128, 96, 64, 48, 32, 24, 16}) {
        cairo_surface_t* icon = draw_app_icon(size);
        icons = g_list_append(icons, gdk_pixbuf_get_from_surface(icon, 0, 0, size, size));
        cairo_surface_destroy(icon);
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

}  // namespace quorvin
