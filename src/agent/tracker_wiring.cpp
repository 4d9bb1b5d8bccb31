#include "agent/tracker_wiring.hpp"

#include "activity_capture/desktop_capture.hpp"
#include "agent/notifications.hpp"
#include "sync/connectivity.hpp"
#include "token_store/token_store.hpp"
#include "tracker/tracker.hpp"

namespace quorvin {

TrackerServices desktop_tracker_services(const SettingsStore& settings,
                                         const Notifications& notifications, SecretBackend& secrets,
                                         const activity::DesktopCapture& desktop,
                                         Uploader& uploader) {
    TrackerServices services(system_clock(), uploader);
    services.load_settings = [&settings] { return settings.load(); };
    services.load_token = [&secrets] { return read_token(secrets); };
    services.desktop = &desktop;
    services.sampler = desktop.sampler();
    services.listener_starter = std::make_shared<activity::X11InputListenerStarter>();
    services.screenshot_loop = screenshot::run_screenshot_loop;
    services.notify_tracking_change = [&notifications](bool running) {
        notifications.tracking_changed(running);
    };
    return services;
}

BackgroundSyncDeps desktop_uploader_deps(const SettingsStore& settings, SecretBackend& secrets,
                                         Tracker& tracker) {
    SyncDeps sync = real_sync_deps();
    sync.connectivity = make_desktop_connectivity_probe();
    sync.screenshots_uploaded = [&notices = tracker.screenshot_notices](std::uint32_t n) {
        notices.announce(n);
    };
    return BackgroundSyncDeps(std::move(sync), real_credential_sources(settings, secrets));
}

}  // namespace quorvin
