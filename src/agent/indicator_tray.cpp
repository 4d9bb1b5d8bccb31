#include "agent/indicator_tray.hpp"

#include <gio/gio.h>

#include <string>

#include "agent/menu_toolkit.hpp"
#include "agent/runtime_library.hpp"
#include "core/log.hpp"

namespace quorvin {

// The few entry points used, declared here: no development headers are needed.
struct IndicatorApi {
    void* (*indicator_new)(const char* id, const char* icon_name, int category);
    void (*set_status)(void* indicator, int status);
    void (*set_menu)(void* indicator, void* menu);
    void (*set_title)(void* indicator, const char* title);
    void (*set_icon_theme_path)(void* indicator, const char* path);
};

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr int category_application_status = 0;
constexpr int status_active = 1;

// Loaded once, on the main thread; a failure is tried again at the next call.
Result<const IndicatorApi*> load_indicator_api() {
    static const IndicatorApi* loaded = nullptr;
    if (loaded)
        return loaded;
    auto library = RuntimeLibrary::open({"libayatana-appindicator3.so.1", "libappindicator3.so.1"});
    if (!library)
        return std::unexpected(library.error());
    IndicatorApi api{};
    library->resolve(api.indicator_new, "app_indicator_new");
    library->resolve(api.set_status, "app_indicator_set_status");
    library->resolve(api.set_menu, "app_indicator_set_menu");
    library->resolve(api.set_title, "app_indicator_set_title");
    library->resolve(api.set_icon_theme_path, "app_indicator_set_icon_theme_path");
    if (auto complete = library->check("the tray library"); !complete)
        return std::unexpected(complete.error());
    loaded = new IndicatorApi(api);
    return loaded;
}

void on_activate(GObject* chosen, gpointer on_item) {
    const auto* id = static_cast<const char*>(g_object_get_data(chosen, "quorvin-id"));
    auto& handler = *static_cast<std::function<void(std::string_view)>*>(on_item);
    if (id && handler)
        handler(id);
}

void on_host_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
    log::get().info("tray host {} appeared: the tray icon registers with it", owner);
}

void on_host_vanished(GDBusConnection*, const gchar*, gpointer) {
    log::get().info("no tray host: the tray icon shows when one starts");
}

}  // namespace

bool IndicatorTray::host_present() const {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

IndicatorTray::IndicatorTray(std::optional<std::filesystem::path> icon) : icon_(std::move(icon)) {}

Status IndicatorTray::create(const std::vector<TrayItem>& items,
                             std::function<void(std::string_view)> on_item) {
    if (!icon_)
        return fail("no icon");
    const auto api = load_indicator_api();
    if (!api)
        return std::unexpected(api.error());
    api_ = *api;
    const auto toolkit = open_menu_toolkit();
    if (!toolkit)
        return std::unexpected(toolkit.error());
    toolkit_ = *toolkit;
    on_item_ = std::move(on_item);
    // The icon is found by name in its own directory, which every tray host understands.
    const std::string directory = icon_->parent_path().string();
    const std::string name = icon_->stem().string();
    indicator_ =
        api_->indicator_new("quorvin-desktop-agent", name.c_str(), category_application_status);
    if (!indicator_)
        return fail("the tray icon could not be created");
    api_->set_icon_theme_path(indicator_, directory.c_str());
    api_->set_title(indicator_, "Quorvin");  // tray hosts show it as the tooltip
    api_->set_status(indicator_, status_active);
    // Only for the diagnostic log: the library does the registering.
    host_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   on_host_appeared, on_host_vanished, nullptr, nullptr);
    return set_menu(items);
}

Status IndicatorTray::set_menu(const std::vector<TrayItem>& items) {
    if (!indicator_)
        return fail("no tray icon");
    void* menu = toolkit_->menu_new();
    for (const auto& item : items) {
        void* entry = toolkit_->menu_item_new_with_label(std::string(item.label).c_str());
        g_object_set_data_full(G_OBJECT(entry), "quorvin-id",
                               g_strdup(std::string(item.id).c_str()), g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(on_activate), &on_item_);
        toolkit_->menu_shell_append(menu, entry);
    }
    toolkit_->widget_show_all(menu);
    api_->set_menu(indicator_, menu);  // the indicator holds its own reference
    return {};
}

}  // namespace quorvin
