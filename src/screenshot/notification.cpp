#include "screenshot/notification.hpp"

#include <fmt/format.h>

namespace quorvin::screenshot {

ScreenshotNotification screenshot_notification(std::uint32_t count) {
    return {"Screenshot saved", count < 2
                                    ? std::string("A screenshot has been synced with Quorvin.")
                                    : fmt::format("{} screenshots synced with Quorvin.", count)};
}

}  // namespace quorvin::screenshot
