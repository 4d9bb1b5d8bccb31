#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvin {

class SettingsStore;

// The desktop's notification service. Showing is fire-and-forget: callers never learn whether a
// notification appeared, and a missing service is not an error.
class DesktopNotifier {
  public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(std::string_view title, std::string_view body) = 0;
};

struct NotificationText {
    std::string_view title;
    std::string_view body;
};

// Texts of the start and stop announcements; any language but "en", "ja" and "ko" is French.
NotificationText tracking_notification_text(std::string_view language, bool running);

// The interface language of the tray and the notifications: the settings' language, read now,
// or "fr" when the settings cannot be read.
std::string interface_language(const SettingsStore& settings);

// The agent's announcements on the desktop, in the interface language. Built once at start-up
// around the desktop's service; without one (tests) every announcement is dropped. Never fails.
class Notifications {
  public:
    Notifications(std::shared_ptr<DesktopNotifier> notifier, const SettingsStore& settings)
        : notifier_(std::move(notifier)), settings_(settings) {}

    // Tracking started (true) or stopped (false); the tracker's start and stop call it after
    // they changed the run.
    void tracking_changed(bool running) const;
    // `count` screenshots reached the server.
    void screenshots_synced(std::uint32_t count) const;

  private:
    std::shared_ptr<DesktopNotifier> notifier_;
    const SettingsStore& settings_;
};

}  // namespace quorvin
