#include "agent/tracker_wiring.hpp"

#include "activity_capture/desktop_capture.hpp"
#include "agent/notifications.hpp"
#include "sync/connectivity.hpp"
#include "token_store/token_store.hpp"

namespace quorvin {

TrackerServices desktop_tracker_services(const SettingsStore& settings,
                                         const Notifications& notifications, SecretBackend& secrets,
                                         const activity::DesktopCapture& desktop) {
    TrackerServices services;
    services.load_settings = [&settings] { return settings.load(); };
    services.load_token = [&secrets] { return read_token(secrets); };
    services.desktop = &desktop;
    services.sampler = desktop.sampler();
    services.listener_starter = std::make_shared<activity::X11InputListenerStarter>();
    services.sync.connectivity = make_desktop_connectivity_probe();
    services.notify_tracking_change = [&notifications](bool running) {
        notifications.tracking_changed(running);
    };
    return services;
}

}  // namespace quorvin
