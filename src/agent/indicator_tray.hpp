#pragma once

#include <filesystem>
#include <optional>

#include "agent/tray.hpp"

namespace quorvin {

struct IndicatorApi;
struct MenuToolkit;

// The tray icon through libayatana-appindicator3 (or libappindicator3), loaded at run time so
// that the agent still starts, without a tray, where neither library is installed. The library
// follows the tray host (org.kde.StatusNotifierWatcher) itself: an icon made before any host
// registers with the first one that appears, and again with each one that comes back. Main
// thread only.
class IndicatorTray final : public TrayHost {
  public:
    // `icon` is the application's window icon as an image file; nullopt when there is none.
    explicit IndicatorTray(std::optional<std::filesystem::path> icon);

    bool has_icon() const override { return icon_.has_value(); }
    Status create(const std::vector<TrayItem>& items,
                  std::function<void(std::string_view)> on_item) override;
    bool exists() const override { return indicator_ != nullptr; }
    bool host_present() const override;
    Status set_menu(const std::vector<TrayItem>& items) override;

  private:
    std::optional<std::filesystem::path> icon_;
    const IndicatorApi* api_ = nullptr;
    const MenuToolkit* toolkit_ = nullptr;
    void* indicator_ = nullptr;
    std::function<void(std::string_view)> on_item_;
    unsigned host_watch_ = 0;
};

}  // namespace quorvin
