#include "e2e/tray_host.hpp"

namespace quorvin::e2e {
namespace {

constexpr const char* watcher_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

}  // namespace

void TrayHost::on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                       gpointer self) {
    auto& host = *static_cast<TrayHost*>(self);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // Items give either their object path (on the sender's connection) or a bus name.
        std::pair<std::string, std::string> item =
            service[0] == '/' ? std::pair<std::string, std::string>{sender, service}
                              : std::pair<std::string, std::string>{service, "/StatusNotifierItem"};
        {
            std::lock_guard lock(host.mutex_);
            host.item_ = item;
        }
        host.registered_.notify_all();
    }
    g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* TrayHost::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GError**, gpointer self) {
    auto& host = *static_cast<TrayHost*>(self);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    std::lock_guard lock(host.mutex_);
    if (host.item_)
        g_variant_builder_add(&items, "s", (host.item_->first + host.item_->second).c_str());
    return g_variant_builder_end(&items);
}

TrayHost::TrayHost()
    : service_(
          "org.kde.StatusNotifierWatcher",
          {{"/StatusNotifierWatcher", watcher_xml, {on_call, on_property, nullptr, {}}, this}}) {}

bool TrayHost::wait_for_icon(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return registered_.wait_for(lock, timeout, [&] { return item_.has_value(); });
}

GVariant* TrayHost::item_property(const char* name) {
    std::pair<std::string, std::string> item;
    {
        std::lock_guard lock(mutex_);
        if (!item_)
            return nullptr;
        item = *item_;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        service_.connection(), item.first.c_str(), item.second.c_str(),
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply)
        return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string TrayHost::title() {
    GVariant* value = item_property("Title");
    std::string text = value ? g_variant_get_string(value, nullptr) : "";
    if (value)
        g_variant_unref(value);
    return text;
}

std::vector<TrayHost::Item> TrayHost::menu_items() {
    std::vector<Item> items;
    GVariant* menu = item_property("Menu");
    std::string owner;
    {
        std::lock_guard lock(mutex_);
        if (item_)
            owner = item_->first;
    }
    if (!menu)
        return items;
    const std::string path = g_variant_get_string(menu, nullptr);
    g_variant_unref(menu);
    const gchar* no_names[] = {nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        service_.connection(), owner.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii^as)", 0, -1, no_names), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (!reply)
        return items;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* properties = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        properties = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label))
            items.push_back({id, label});
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return items;
}

std::vector<std::string> TrayHost::labels() {
    std::vector<std::string> out;
    for (const auto& item : menu_items())
        out.push_back(item.label);
    return out;
}

bool TrayHost::click(const std::string& label) {
    std::string owner;
    {
        std::lock_guard lock(mutex_);
        if (!item_)
            return false;
        owner = item_->first;
    }
    GVariant* menu = item_property("Menu");
    if (!menu)
        return false;
    const std::string path = g_variant_get_string(menu, nullptr);
    g_variant_unref(menu);
    for (const auto& item : menu_items()) {
        if (item.label != label)
            continue;
        GVariant* reply = g_dbus_connection_call_sync(
            service_.connection(), owner.c_str(), path.c_str(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", item.id, "clicked", g_variant_new_int32(0), 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        return true;
    }
    return false;
}

}  // namespace quorvin::e2e
