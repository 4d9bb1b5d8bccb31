#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "activity_capture/dbus/bus_caller.hpp"
#include "screenshot/screen_capturer.hpp"

namespace quorvin::screenshot::kde {

// The monitors by the names KWin gives its screens.
using MonitorLister = std::function<Result<std::vector<Monitor>>()>;

// Screens through KWin's org.kde.KWin.ScreenShot2 (version 2 and later): CaptureScreen per
// monitor, the raw pixels written into a pipe the agent passes. KWin serves it only to a
// program whose installed desktop entry lists the interface in
// X-KDE-DBUS-Restricted-Interfaces. Thread-safe as far as `monitors` is.
Result<std::unique_ptr<ScreenCapturer>> open_kwin_screen_capturer(
    std::shared_ptr<activity::dbus::BusCaller> bus, MonitorLister monitors);

// On the session bus, with the monitors of the session's compositor (its outputs).
Result<std::unique_ptr<ScreenCapturer>> open_kwin_screen_capturer();

}  // namespace quorvin::screenshot::kde
