#pragma once

#include "tracker/tracker_services.hpp"

namespace quorvin {

class Notifications;
class SecretBackend;
namespace activity {
class DesktopCapture;
}

// The real pieces a tracking run uses on the desktop: the settings file, the keyring, the
// session's sampler, the X11 input listener, the server and the network monitor, the screen
// and the desktop notifications (the arguments outlive the services).
TrackerServices desktop_tracker_services(const SettingsStore& settings,
                                         const Notifications& notifications, SecretBackend& secrets,
                                         const activity::DesktopCapture& desktop);

}  // namespace quorvin
