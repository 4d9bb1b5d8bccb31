#include "app/dbus_notifier.hpp"

#include <gio/gio.h>

#include <string>

#include "core/log.hpp"

namespace quorvin {

void DbusNotifier::notify(std::string_view title, std::string_view body) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        log::get().debug("notification not shown: {}", error ? error->message : "no session bus");
        g_clear_error(&error);
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const std::string summary(title), text(body);
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Quorvin", 0u, "quorvin-desktop-agent",
                                         summary.c_str(), text.c_str(), &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr,
                           nullptr);
    g_object_unref(bus);
}

}  // namespace quorvin
