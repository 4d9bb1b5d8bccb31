#pragma once

#include <memory>
#include <optional>
#include <string>

#include "screenshot/screen_capturer.hpp"

namespace quorvin::screenshot::wayland {

// Screens of a wlroots compositor through zwlr_screencopy_manager_v1: one monitor per wl_output
// (named and placed by xdg-output where offered), each copied into shared memory. Events are
// dispatched on the calling thread, during the calls only. One thread at a time.
// `socket` as for WAYLAND_DISPLAY; the environment's when absent.
Result<std::unique_ptr<ScreenCapturer>> open_screencopy_capturer(
    const std::optional<std::string>& socket = std::nullopt);

}  // namespace quorvin::screenshot::wayland
