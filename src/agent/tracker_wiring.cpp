#include "agent/tracker_wiring.hpp"

#include "activity_capture/desktop_capture.hpp"
#include "activity_capture/gnome/shell_input_source.hpp"
#include "agent/notifications.hpp"
#include "sync/connectivity.hpp"
#include "token_store/token_store.hpp"
#include "tracker/tracker.hpp"

namespace quorvin {
namespace {

// The listener for the session's input source: the extension's counts under GNOME on Wayland,
// the X server's events otherwise (the listener starts only where input is available).
std::shared_ptr<activity::InputListenerStarter> input_listener_starter(
    const activity::DesktopCapture& desktop) {
    if (desktop.input_source() == activity::SourceKind::gnome_shell_extension)
        return std::make_shared<activity::gnome::ShellInputListenerStarter>(
            desktop.input_answering());
    return std::make_shared<activity::X11InputListenerStarter>();
}

}  // namespace

TrackerServices desktop_tracker_services(const SettingsStore& settings,
                                         const Notifications& notifications, SecretBackend& secrets,
                                         const activity::DesktopCapture& desktop,
                                         Uploader& uploader) {
    TrackerServices services(system_clock(), uploader);
    services.load_settings = [&settings] { return settings.load(); };
    services.load_token = [&secrets] { return read_token(secrets); };
    services.desktop = &desktop;
    services.sampler = desktop.sampler();
    services.listener_starter = input_listener_starter(desktop);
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
