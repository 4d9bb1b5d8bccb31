#include "app/notification_recorder.hpp"

#include <future>

namespace quorvin::testing {
namespace {

constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>)xml";

}  // namespace

void NotificationRecorder::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant* parameters,
                                   GDBusMethodInvocation* call, gpointer self) {
    auto& recorder = *static_cast<NotificationRecorder*>(self);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        g_dbus_method_invocation_return_value(call, g_variant_new_parsed("(@as ['body'],)"));
        return;
    }
    const gchar *app = nullptr, *summary = nullptr, *body = nullptr;
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, nullptr, nullptr, &summary, &body,
                  nullptr, nullptr, nullptr);
    std::size_t id = 0;
    {
        std::lock_guard lock(recorder.mutex_);
        recorder.shown_.push_back({app, summary, body});
        id = recorder.shown_.size();
    }
    recorder.arrived_.notify_all();
    g_dbus_method_invocation_return_value(call, g_variant_new("(u)", static_cast<guint32>(id)));
}

NotificationRecorder::NotificationRecorder() {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        connection_ = address ? g_dbus_connection_new_for_address_sync(
                                    address,
                                    static_cast<GDBusConnectionFlags>(
                                        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, nullptr, nullptr)
                              : nullptr;
        g_free(address);
        bool owned = false;
        if (connection_) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
            static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                owned = answer == 1;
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

NotificationRecorder::~NotificationRecorder() {
    GMainLoop* loop = loop_;
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

std::vector<NotificationRecorder::Shown> NotificationRecorder::wait_for(
    std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return shown_.size() >= count; });
    return shown_;
}

}  // namespace quorvin::testing
