#pragma once

#include <filesystem>
#include <memory>

#include "activity_capture/dbus/bus_caller.hpp"
#include "screenshot/screen_capturer.hpp"

namespace quorvin::screenshot::portal {

// The desktop through org.freedesktop.portal.Screenshot with interactive off, used only where
// the user allowed it before (a "yes" for programs outside a sandbox in the permission store),
// so that it never brings up a dialog. The portal writes one image of every screen into the
// home directory: one monitor, "screen". The file is read (the one the portal named, inside
// `home`, through no symbolic link) and deleted at once. One thread at a time.
Result<std::unique_ptr<ScreenCapturer>> open_portal_capturer(
    std::shared_ptr<activity::dbus::BusCaller> bus, std::filesystem::path home);

// On the session bus, in $HOME.
Result<std::unique_ptr<ScreenCapturer>> open_portal_capturer();

}  // namespace quorvin::screenshot::portal
