#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvin {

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
std::string interface_language();

// The process-wide notification facility, installed once by the shell at start-up. Until then
// (and in tests that install nothing) notifications are dropped.
void install_desktop_notifier(std::shared_ptr<DesktopNotifier> notifier);

// Announces that tracking started (true) or stopped (false), in the interface language. Never
// fails. Called by the tracker's start and stop after they changed the run.
void notify_tracking_change(bool running);

// The screenshot notifier: announces that `count` screenshots reached the server.
void notify_screenshots_synced(std::uint32_t count);

}  // namespace quorvin
