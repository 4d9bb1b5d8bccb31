#pragma once

#include "core/error.hpp"

namespace quorvin {

// The few GTK entry points the tray's menu needs, with opaque widgets: no GTK headers here.
//
// This process shows no window (the windows live in the window process); its GTK serves only
// the tray library, which takes a GtkMenu. So GTK is loaded at run time, once the window process
// has been started: linked, GTK and the seventy libraries under it would be loaded and bound
// before main, and the window process would start that much later.
struct MenuToolkit {
    void* (*menu_new)();
    void* (*menu_item_new_with_label)(const char* label);
    void (*menu_shell_append)(void* menu, void* item);
    void (*widget_show_all)(void* widget);
};

// Loads GTK and opens its display, once, on the main thread; later calls answer the same.
Result<const MenuToolkit*> open_menu_toolkit();

}  // namespace quorvin
