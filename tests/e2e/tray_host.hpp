#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/bus_service.hpp"

namespace quorvin::e2e {

// A desktop tray host for tests: serves org.kde.StatusNotifierWatcher on the session bus, so
// the agent's tray icon registers with it, then reads the icon's menu over com.canonical.dbusmenu
// and clicks its items as a user would. Start it before the agent.
class TrayHost {
  public:
    TrayHost();

    bool serving() const { return service_.serving(); }
    // Waits (bounded) for a tray icon to register.
    bool wait_for_icon(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The labels of the icon's menu items, in order.
    std::vector<std::string> labels();
    // Clicks the item with this label; false when there is none.
    bool click(const std::string& label);
    // The icon's tooltip title.
    std::string title();

  private:
    struct Item {
        int id;
        std::string label;
    };
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                        gpointer self);
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer self);
    std::vector<Item> menu_items();
    GVariant* item_property(const char* name);

    std::mutex mutex_;
    std::condition_variable registered_;
    std::optional<std::pair<std::string, std::string>> item_;  // bus name, object path
    testing::BusService service_;  // last: it calls back into the members above until destroyed
};

}  // namespace quorvin::e2e
