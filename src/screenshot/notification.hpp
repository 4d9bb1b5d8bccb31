#pragma once

#include <cstdint>
#include <string>

namespace quorvin::screenshot {

// The desktop notification that announces uploaded screenshots.
struct ScreenshotNotification {
    std::string title;
    std::string body;
};

// "Screenshot saved" with "A screenshot has been synced with Quorvin." below 2, else
// "{} screenshots synced with Quorvin.".
ScreenshotNotification screenshot_notification(std::uint32_t count);

}  // namespace quorvin::screenshot
