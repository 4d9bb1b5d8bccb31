#include "agent/dbus_notifier.hpp"

#include <string>

#include "core/log.hpp"
#include "core/version.hpp"

namespace quorvin {

DbusNotifier::~DbusNotifier() {
    if (bus_) {
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
}

GDBusConnection* DbusNotifier::bus() {
    std::lock_guard lock(mutex_);
    if (!bus_) {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            log::get().debug("notification not shown: {}",
                             error ? error->message : "no session bus");
            g_clear_error(&error);
        }
    }
    return bus_;
}

void DbusNotifier::notify(std::string_view title, std::string_view body) {
    GDBusConnection* connection = bus();
    if (!connection)
        return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The icon and the desktop entry are both named after the application id: desktops show
    // the icon and group the notifications under the application.
    const std::string app_id(app_identifier);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
    const std::string summary(title), text(body);
    // No callback: sent without waiting, and without asking for the reply.
    g_dbus_connection_call(connection, "org.freedesktop.Notifications",
                           "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                           "Notify",
                           g_variant_new("(susssasa{sv}i)", "Quorvin", 0u, app_id.c_str(),
                                         summary.c_str(), text.c_str(), &actions, &hints, -1),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace quorvin
