#include "agent/dbus_single_instance.hpp"

#include <filesystem>
#include <memory>

#include "agent/session_bus.hpp"
#include "agent/single_instance.hpp"
#include "core/error.hpp"
#include "core/log.hpp"

namespace quorvin {
namespace {

constexpr const char* introspection = R"xml(<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg name="argv" type="as" direction="in"/>
      <arg name="cwd" type="s" direction="in"/>
    </method>
  </interface>
</node>)xml";

constexpr guint32 name_flag_do_not_queue = 4;
constexpr guint32 reply_primary_owner = 1;
constexpr guint32 reply_already_owner = 4;

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer hand_off) {
    if (g_strcmp0(method, "ExecuteCallback") != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
        return;
    }
    const gchar** argv = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(^a&s&s)", &argv, &cwd);
    std::vector<std::string> args;
    for (const gchar** arg = argv; arg && *arg; ++arg)
        args.emplace_back(*arg);
    g_free(argv);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    (*static_cast<HandOff*>(hand_off))(args, cwd ? cwd : "");
}

std::string working_directory() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// The second launch: a fresh connection to the same bus, one call, then the caller exits.
void hand_off_to_owner(const std::string& bus_name, const std::string& path,
                       const std::vector<std::string>& args) {
    GDBusConnection* connection = new_session_bus_connection();
    if (!connection)
        return;
    GError* error = nullptr;
    GVariantBuilder argv;
    g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
    for (const auto& arg : args)
        g_variant_builder_add(&argv, "s", arg.c_str());
    const std::string cwd = working_directory();
    GVariant* reply = g_dbus_connection_call_sync(
        connection, bus_name.c_str(), path.c_str(), "org.SingleInstance.DBus", "ExecuteCallback",
        g_variant_new("(ass)", &argv, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    if (reply)
        g_variant_unref(reply);
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

// One call to the bus daemon whose reply is a single number.
Result<guint32> call_bus_daemon(GDBusConnection* bus, const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        std::string message = error->message;
        g_clear_error(&error);
        return fail(std::move(message));
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer;
}

// Whether this connection owns `name` afterwards; never queued behind another owner.
Result<bool> request_name(GDBusConnection* bus, const std::string& name) {
    const auto answer = call_bus_daemon(
        bus, "RequestName", g_variant_new("(su)", name.c_str(), name_flag_do_not_queue));
    if (!answer)
        return std::unexpected(answer.error());
    return *answer == reply_primary_owner || *answer == reply_already_owner;
}

GDBusConnection* process_session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        log::get().warn("no session bus, running without the single-instance service: {}",
                        error ? error->message : "");
        g_clear_error(&error);
    }
    return bus;
}

}  // namespace

InstanceRole claim_single_instance(GDBusConnection* bus, const std::vector<std::string>& args,
                                   HandOff on_hand_off) {
    const std::string name = single_instance_bus_name();
    const std::string path = single_instance_object_path(name);
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
    static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    // The callback lives as long as the service, that is until the process ends.
    auto* hand_off = new HandOff(std::move(on_hand_off));
    const guint registration = g_dbus_connection_register_object(
        bus, path.c_str(), node->interfaces[0], &vtable, hand_off,
        [](gpointer data) { delete static_cast<HandOff*>(data); }, &error);
    g_dbus_node_info_unref(node);
    if (registration == 0) {
        log::get().warn("single instance service not registered: {}", error->message);
        g_clear_error(&error);
        return InstanceRole::standalone;
    }
    const auto owned = request_name(bus, name);
    if (!owned) {
        log::get().warn("single instance name not claimed: {}", owned.error().message());
        g_dbus_connection_unregister_object(bus, registration);
        return InstanceRole::standalone;
    }
    if (*owned)
        return InstanceRole::primary;
    g_dbus_connection_unregister_object(bus, registration);
    hand_off_to_owner(name, path, args);
    return InstanceRole::handed_off;
}

InstanceRole claim_single_instance(const std::vector<std::string>& args, HandOff on_hand_off) {
    GDBusConnection* bus = process_session_bus();
    if (!bus)
        return InstanceRole::standalone;
    // The bus connection stays open for the life of the process: the service lives on it.
    return claim_single_instance(bus, args, std::move(on_hand_off));
}

void release_single_instance_name(GDBusConnection* bus) {
    const std::string name = single_instance_bus_name();
    if (auto released = call_bus_daemon(bus, "ReleaseName", g_variant_new("(s)", name.c_str()));
        !released) {
        log::get().warn("single instance name not released: {}", released.error().message());
    }
}

void reclaim_single_instance_name(GDBusConnection* bus) {
    const auto owned = request_name(bus, single_instance_bus_name());
    if (!owned)
        log::get().warn("single instance name not taken back: {}", owned.error().message());
    else if (!*owned)
        log::get().warn("single instance name not taken back: another instance holds it");
}

void release_single_instance_name() {
    if (GDBusConnection* bus = process_session_bus())
        release_single_instance_name(bus);
}

void reclaim_single_instance_name() {
    if (GDBusConnection* bus = process_session_bus())
        reclaim_single_instance_name(bus);
}

}  // namespace quorvin
