#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "activity_capture/capture_source.hpp"

namespace quorvin::activity::wayland {

// The compositor says "idle for `idle_notice`" and "active again"; the idle time between those
// is counted from when the last input happened. Below `idle_notice` the time reads 0.
inline constexpr std::chrono::milliseconds idle_notice{1000};

// ext_idle_notifier_v1 (the standard protocol), on the socket of WAYLAND_DISPLAY by default.
Result<std::unique_ptr<IdleSource>> open_ext_idle_source(
    const std::optional<std::string>& socket = std::nullopt);
// org_kde_kwin_idle (older; KWin and wlroots speak it).
Result<std::unique_ptr<IdleSource>> open_kde_idle_source(
    const std::optional<std::string>& socket = std::nullopt);

}  // namespace quorvin::activity::wayland
