#include "window/desktop_appearance.hpp"

#include "core/log.hpp"

namespace quorvin {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* scheme_key = "color-scheme";
constexpr int read_timeout_ms = 5000;

bool cancelled(const GError* error) {
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

DesktopAppearance::DesktopAppearance(GtkSettings* settings, std::string bus_address)
    : settings_(GTK_SETTINGS(g_object_ref(settings))), cancellable_(g_cancellable_new()) {
    if (bus_address.empty()) {
        g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_session_bus, this);
        return;
    }
    g_dbus_connection_new_for_address(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, on_bus_at_address, this);
}

DesktopAppearance::~DesktopAppearance() {
    // The callbacks still pending see the cancellation and leave `this` alone.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (bus_) {
        if (subscription_)
            g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
    g_object_unref(settings_);
}

void DesktopAppearance::on_session_bus(GObject*, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!cancelled(error))
        static_cast<DesktopAppearance*>(self)->connected(bus, error);
    g_clear_error(&error);
}

void DesktopAppearance::on_bus_at_address(GObject*, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    if (!cancelled(error))
        static_cast<DesktopAppearance*>(self)->connected(bus, error);
    g_clear_error(&error);
}

void DesktopAppearance::connected(GDBusConnection* bus, const GError* error) {
    if (!bus) {
        log::get().info("window.appearance: no session bus ({}), GTK's settings hold",
                        error ? error->message : "?");
        return;
    }
    bus_ = bus;
    subscription_ = g_dbus_connection_signal_subscribe(
        bus, portal_name, settings_interface, "SettingChanged", portal_path, appearance_namespace,
        G_DBUS_SIGNAL_FLAGS_NONE, on_changed, this, nullptr);
    read("ReadOne");
}

void DesktopAppearance::read(const char* method) {
    g_dbus_connection_call(bus_, portal_name, portal_path, settings_interface, method,
                           g_variant_new("(ss)", appearance_namespace, scheme_key),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, read_timeout_ms,
                           cancellable_, on_read, this);
}

void DesktopAppearance::on_read(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        if (!cancelled(error)) {
            auto& appearance = *static_cast<DesktopAppearance*>(self);
            // Portals before version 2 only have Read.
            if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
                g_clear_error(&error);
                appearance.read("Read");
                return;
            }
            log::get().info(
                "window.appearance: no colour scheme from a portal ({}), GTK's "
                "settings hold",
                error ? error->message : "?");
        }
        g_clear_error(&error);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    static_cast<DesktopAppearance*>(self)->take(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void DesktopAppearance::on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer self) {
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (g_strcmp0(name_space, appearance_namespace) == 0 && g_strcmp0(key, scheme_key) == 0)
        static_cast<DesktopAppearance*>(self)->take(value);
    g_variant_unref(value);
}

void DesktopAppearance::take(GVariant* value) {
    // Read wraps the value in one more variant than ReadOne and the signal.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    const ColorScheme scheme = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)
                                   ? color_scheme_from_portal(g_variant_get_uint32(inner))
                                   : ColorScheme::no_preference;
    g_variant_unref(inner);
    portal_ = scheme;
    apply(scheme);
}

void DesktopAppearance::apply(ColorScheme scheme) {
    // Without a preference the desktop's own GTK settings come back, and follow its later
    // changes again. The theme name is only touched where a light preference met a dark theme.
    if (scheme == ColorScheme::no_preference)
        gtk_settings_reset_property(settings_, "gtk-application-prefer-dark-theme");
    else
        g_object_set(settings_, "gtk-application-prefer-dark-theme",
                     scheme == ColorScheme::dark ? TRUE : FALSE, nullptr);
    if (scheme != ColorScheme::light && replaced_theme_) {
        gtk_settings_reset_property(settings_, "gtk-theme-name");
        replaced_theme_ = false;
    }
    if (scheme == ColorScheme::light) {
        gchar* theme = nullptr;
        g_object_get(settings_, "gtk-theme-name", &theme, nullptr);
        if (const auto light = light_variant_of(theme ? theme : "")) {
            g_object_set(settings_, "gtk-theme-name", light->c_str(), nullptr);
            replaced_theme_ = true;
        }
        g_free(theme);
    }
    log::get().info("window.appearance: the desktop's colour scheme: {}",
                    scheme == ColorScheme::dark    ? "dark"
                    : scheme == ColorScheme::light ? "light"
                                                   : "no preference");
}

}  // namespace quorvin
