#include "support/bus_service.hpp"

#include <future>

#include "core/bus_connection.hpp"

namespace quorvin::testing {

BusService::BusService(std::string name, std::vector<Object> objects, std::string address)
    : objects_(std::move(objects)) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, name, address, &ready] {
        g_main_context_push_thread_default(context_);
        connection_ = address.empty() ? new_bus_connection(G_BUS_TYPE_SESSION)
                                      : new_bus_connection_at(address);
        bool owned = false;
        if (connection_) {
            for (auto& object : objects_) {
                GDBusNodeInfo* node =
                    g_dbus_node_info_new_for_xml(object.introspection_xml, nullptr);
                g_dbus_connection_register_object(connection_, object.path, node->interfaces[0],
                                                  &object.vtable, object.user_data, nullptr,
                                                  nullptr);
                g_dbus_node_info_unref(node);
            }
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name.c_str(), 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                owned = answer == 1;  // primary owner
                g_variant_unref(reply);
            }
        }
        ready.set_value(owned);
        g_main_loop_run(loop_);
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_main_context_pop_thread_default(context_);
    });
    serving_ = started.get();
}

BusService::~BusService() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

}  // namespace quorvin::testing
