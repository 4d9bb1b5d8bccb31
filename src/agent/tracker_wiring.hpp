#pragma once

#include "sync/background_sync.hpp"
#include "tracker/tracker_services.hpp"

namespace quorvin {

class Notifications;
class SecretBackend;
class Tracker;
namespace activity {
class DesktopCapture;
}

// The real pieces a tracking run uses on the desktop: the settings file, the keyring, the
// session's sampler, the X11 input listener, the uploader, the screen, the system clock and the
// desktop notifications (the arguments outlive the services).
TrackerServices desktop_tracker_services(const SettingsStore& settings,
                                         const Notifications& notifications, SecretBackend& secrets,
                                         const activity::DesktopCapture& desktop,
                                         Uploader& uploader);

// The uploader's real pieces: the server, the system clock, the network monitor, the settings
// file and the keyring; uploaded screenshots are announced through the tracker's notices.
BackgroundSyncDeps desktop_uploader_deps(const SettingsStore& settings, SecretBackend& secrets,
                                         Tracker& tracker);

}  // namespace quorvin
