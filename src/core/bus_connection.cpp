#include "core/bus_connection.hpp"

namespace quorvin {
namespace {

// Hands the reason on and frees it.
void keep_reason(GError*& error, std::string* why) {
    if (why)
        *why = error ? error->message : "no bus address";
    g_clear_error(&error);
}

}  // namespace

GDBusConnection* new_bus_connection_at(const std::string& address, std::string* why) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection)
        keep_reason(error, why);
    return connection;
}

GDBusConnection* new_bus_connection(GBusType type, std::string* why) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, &error);
    if (!address) {
        keep_reason(error, why);
        return nullptr;
    }
    GDBusConnection* connection = new_bus_connection_at(address, why);
    g_free(address);
    return connection;
}

}  // namespace quorvin
