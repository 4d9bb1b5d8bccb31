#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/notifications.hpp"
#include "commands/app_handle.hpp"
#include "core/error.hpp"
#include "core/worker_pool.hpp"

namespace quorvin {

inline constexpr std::string_view tray_id = "main-tray";

struct TrayItem {
    std::string_view id;  // "show", "start", "stop", "quit"
    std::string_view label;
};

// The four menu items in this order, labelled in `language` (French for anything unknown).
std::vector<TrayItem> tray_menu_items(std::string_view language);

// The desktop's tray host as the agent reaches it.
class TrayHost {
  public:
    virtual ~TrayHost() = default;
    // False when the application has no default window icon to show.
    virtual bool has_icon() const = 0;
    // Creates the icon `tray_id` with its tooltip and menu; a chosen item calls `on_item` with
    // its identifier on the main thread. Fails with the host's error text.
    virtual Status create(const std::vector<TrayItem>& items,
                          std::function<void(std::string_view)> on_item) = 0;
    virtual bool exists() const = 0;
    // Whether the desktop has a tray host now. An icon created without one shows as soon as a
    // host appears, and again each time a host comes back (a panel restarted).
    virtual bool host_present() const = 0;
    // Replaces the menu of the existing icon.
    virtual Status set_menu(const std::vector<TrayItem>& items) = 0;
};

// The tracker operations the menu reaches. Each runs on a worker; outcomes are ignored.
struct TrayActions {
    std::function<void()> start;  // what cmd_start runs
    std::function<void()> stop;   // what cmd_stop runs
    // The tracker's stop routine before the process ends: last segment, flush, no announcement.
    std::function<void()> stop_before_exit;
};

enum class TrayOutcome { ready, no_icon };

// The tray icon and its menu. build() and rebuild_menu() run on the main thread.
class Tray {
  public:
    Tray(TrayHost& host, AppHandle& app, WorkerPool& pool, TrayActions actions,
         std::function<std::string()> language);

    // build_tray: no_icon when there is nothing to show, or the host's failure. Without a tray
    // host yet the icon is created all the same but the build fails, so that the window is shown.
    Result<TrayOutcome> build();
    // rebuild_tray_menu: the labels of the current language on the existing icon; nothing when
    // there is no tray, failures ignored.
    void rebuild_menu();
    // The menu-event handler, by item identifier. Never waits: the tracker work is spawned.
    void on_menu_item(std::string_view id);

  private:
    TrayHost& host_;
    AppHandle& app_;
    WorkerPool& pool_;
    TrayActions actions_;
    std::function<std::string()> language_;
};

}  // namespace quorvin
