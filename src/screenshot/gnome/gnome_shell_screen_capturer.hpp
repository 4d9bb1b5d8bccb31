#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "screenshot/screen_capturer.hpp"

namespace quorvin::activity::dbus {
class BusCaller;
}

namespace quorvin::screenshot {

// Screenshots taken inside GNOME Shell by this project's extension (the same one that reports
// the focused window), one per monitor. The Shell writes each image into a memory file this
// process creates and passes over the bus, so no file exists that anyone else could open, and
// the extension keeps nothing. The Shell refuses callers of another user.
class GnomeShellScreenCapturer final : public ScreenCapturer {
  public:
    // The session-bus handle the GNOME window source uses too.
    explicit GnomeShellScreenCapturer(std::shared_ptr<activity::dbus::BusCaller> bus);

    // In the Shell's order; each monitor named by its connector.
    Result<std::vector<Monitor>> list_monitors() override;
    Result<RgbaImage> capture(const Monitor& monitor) override;

  private:
    std::shared_ptr<activity::dbus::BusCaller> bus_;
    std::vector<Monitor> listed_;  // the Shell knows a monitor by its place in this list
};

// Connects to the session bus and checks that the extension lists the monitors; fails when it
// is not installed, not enabled or refuses us.
Result<std::unique_ptr<GnomeShellScreenCapturer>> open_gnome_shell_screen_capturer();

// An image as the extension hands it over: "png" (the Shell's encoding, which carries its own
// size) or raw 32-bit pixels "rgba"/"bgra"/"bgrx", `width` x `height` with `stride` bytes a
// row. Public for its unit test.
Result<RgbaImage> decode_shell_image(std::span<const std::uint8_t> data, std::string_view format,
                                     std::uint32_t width, std::uint32_t height,
                                     std::uint32_t stride);

}  // namespace quorvin::screenshot
