#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "window/color_scheme.hpp"

namespace quorvin {

// Follows the desktop's light or dark preference. Where a settings portal runs, its colour
// scheme is read at start and on each change, and carried into GTK's settings (prefer-dark, and
// a theme's light variant for light); the web views answer the pages' prefers-color-scheme from
// those settings, live. Without a portal, or when it states no preference, GTK keeps the
// desktop's own settings (its prefer-dark and theme name), which the web views read the same way.
// Nothing blocks: the bus and the portal answer on the main context.
class DesktopAppearance {
  public:
    // `bus_address` empty: the session bus.
    explicit DesktopAppearance(GtkSettings* settings, std::string bus_address = {});
    ~DesktopAppearance();
    DesktopAppearance(const DesktopAppearance&) = delete;
    DesktopAppearance& operator=(const DesktopAppearance&) = delete;

    // What the portal said last; nullopt until one answered.
    std::optional<ColorScheme> portal_scheme() const { return portal_; }

  private:
    static void on_session_bus(GObject*, GAsyncResult* result, gpointer self);
    static void on_bus_at_address(GObject*, GAsyncResult* result, gpointer self);
    void connected(GDBusConnection* bus, const GError* error);
    static void on_read(GObject* source, GAsyncResult* result, gpointer self);
    static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer self);
    void read(const char* method);
    void take(GVariant* value);
    void apply(ColorScheme scheme);

    GtkSettings* settings_;
    GCancellable* cancellable_;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    std::optional<ColorScheme> portal_;
    bool replaced_theme_ = false;  // a dark theme name set aside for its light variant
};

}  // namespace quorvin
