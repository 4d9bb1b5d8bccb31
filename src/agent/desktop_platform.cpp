#include "agent/desktop_platform.hpp"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "activity_capture/desktop_capture.hpp"
#include "activity_capture/session_sources.hpp"
#include "agent/agent_app.hpp"
#include "agent/dbus_notifier.hpp"
#include "agent/dbus_single_instance.hpp"
#include "agent/indicator_tray.hpp"
#include "agent/menu_toolkit.hpp"
#include "agent/notifications.hpp"
#include "agent/panic_hook.hpp"
#include "agent/setup.hpp"
#include "agent/single_instance.hpp"
#include "agent/tracker_wiring.hpp"
#include "channel/app_icon.hpp"
#include "commands/command_table.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/startup_log.hpp"
#include "core/worker_pool.hpp"
#include "screenshot/session_screens.hpp"
#include "settings/autostart.hpp"
#include "sync/uploader.hpp"
#include "token_store/secret_backend.hpp"
#include "tracker/logind_session_watch.hpp"
#include "tracker/run_control.hpp"
#include "tracker/session_events.hpp"
#include "tracker/tracker.hpp"

extern char** environ;

namespace quorvin {
namespace {

// Worker threads may still be inside a request when the process ends: no static destructors
// run under them. What must reach the disk (the final segment) was written by the quit path.
[[noreturn]] void end_process(int code) {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::fflush(nullptr);
    ::_exit(code);
}

[[noreturn]] void fatal(const std::string& why) {
    append_startup_line("FATAL run: " + why);
    panic("error while running Quorvin desktop agent: " + why);
}

// The window program: beside this one in a build folder, in lib/quorvin-desktop-agent beside
// bin/ when installed (the package, the AppImage).
std::filesystem::path window_program() {
    constexpr const char* name = "quorvin-desktop-agent-window";
    std::error_code ec;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    const auto installed = folder.parent_path() / "lib" / "quorvin-desktop-agent" / name;
    return ::access(installed.c_str(), X_OK) == 0 ? installed : folder / name;
}

// The command line without the program's name.
std::vector<std::string> arguments_of(const std::vector<std::string>& argv) {
    return {argv.empty() ? argv.begin() : argv.begin() + 1, argv.end()};
}

// WebDriver's session lives in the window process, so under automation it is never ended.
bool window_process_kept(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--automation") != args.end();
}

// The windows live in a process of their own while one is shown.
WindowProcessOptions window_process_options(const std::vector<std::string>& args) {
    WindowProcessOptions options;
    options.argv = {window_program().string()};
    if (const auto dirs = resolve_dirs())
        options.argv.push_back("--web-data=" + (dirs->data_dir / "webview").string());
    options.keep_alive = window_process_kept(args);
    if (options.keep_alive)
        options.argv.push_back("--automation");
    for (char** entry = environ; *entry; ++entry)
        options.env.emplace_back(*entry);
    return options;
}

std::filesystem::path icon_directory() {
    return std::filesystem::path(g_get_user_runtime_dir()) / "quorvin-desktop-agent";
}

// The windows of the process that claimed the instance, once they exist: a second launch hands
// over to them; until then it has nothing to show.
std::atomic<AppHandle*> handed_off_to{nullptr};

// This process draws no window (its GTK serves the tray menu only), so it loads GTK and opens
// its display after the window process has started.
struct Display {
    Display() {
        if (auto opened = open_menu_toolkit(); !opened)
            fatal(opened.error().message());
    }
};

// Everything this process runs on the desktop, built in start-up order (the order of the
// members) and kept until the process ends: the window process, the display, the command
// lanes, the uploader, the tracker's services, the session watch, the tray and the command
// router. Quick local commands, commands that wait on the network or the keyring,
// and the tray's actions each have threads of their own, so none waits behind another kind.
class DesktopPlatform {
  public:
    DesktopPlatform(std::vector<std::string> args, AgentApp& app, AppState& state)
        : args_(std::move(args)),
          state_(state),
          tracker_(*state.tracker),
          app_(app),
          notifications_(std::make_shared<DbusNotifier>(), settings_),
          secrets_(make_secret_service_backend()),
          capture_(
              activity::open_session_capture(capture_sources_, screenshot::open_session_screens)),
          uploader_(tracker_.sync_targets(), desktop_uploader_deps(settings_, *secrets_, tracker_)),
          services_(
              desktop_tracker_services(settings_, notifications_, *secrets_, *capture_, uploader_)),
          tray_host_(write_tray_icon(icon_directory())),
          tray_(tray_host_, app_, tray_pool_,
                TrayActions{
                    .start = [this] { (void)start_tracking(tracker_, services_); },
                    .stop = [this] { (void)stop_tracking(tracker_, services_); },
                    .stop_before_exit =
                        [this] { stop_tracking(tracker_, services_, StopAnnouncement::silent); },
                },
                [this] { return interface_language(settings_); }),
          router_(command_table(
                      {.app = app_,
                       .state = state_,
                       .tracker = services_,
                       .settings = settings_,
                       .secrets = *secrets_,
                       .env = process_env(),
                       .rebuild_tray_menu =
                           [this] { app_.run_on_main_thread([this] { tray_.rebuild_menu(); }); },
                       .release_instance_name = [] { release_single_instance_name(); },
                       .reclaim_instance_name = [] { reclaim_single_instance_name(); }}),
                  CommandPools{local_pool_, network_pool_}) {
        session_watch_.start(
            [this](SessionEvent event) { apply_session_event(tracker_, event, system_clock()); });
        app_.set_command_router(&router_);
        handed_off_to.store(&app_);
    }

    [[noreturn]] void run() {
        run_setup(SetupHook{
            .app = app_,
            .tray = tray_,
            .args = args_,
            .install_screenshot_notifier =
                [this] {
                    tracker_.screenshot_notices.set_notifier(
                        [this](std::uint32_t count) { notifications_.screenshots_synced(count); });
                },
            .read_autostart = [] { return read_autostart_state(process_env()); },
            .mirror_autostart =
                [this](std::string_view state) { mirror_autostart_state(settings_, state); },
            .spawn_background_sync = [this] { uploader_.start_background(); },
            .startup_line = append_startup_line,
        });
        end_process(app_.run_event_loop());
    }

  private:
    std::vector<std::string> args_;
    AppState& state_;
    Tracker& tracker_;
    AgentApp& app_;
    Display display_;
    SettingsStore settings_ = SettingsStore::in_config_dir();
    Notifications notifications_;
    // One Secret Service proxy for the process.
    std::unique_ptr<SecretBackend> secrets_;
    // The session's window, idle, input and screenshot sources, chosen once.
    activity::SessionSourceFactory capture_sources_;
    std::unique_ptr<activity::DesktopCapture> capture_;
    WorkerPool local_pool_{4, "quorvin-local"};
    WorkerPool network_pool_{64, "quorvin-net"};
    WorkerPool tray_pool_{2, "quorvin-tray"};
    // Every upload, on its own thread; tracking runs lend it their pace.
    Uploader uploader_;
    TrackerServices services_;
    LogindSessionWatch session_watch_;
    IndicatorTray tray_host_;
    Tray tray_;
    CommandRouter router_;
};

}  // namespace

std::unique_ptr<AgentApp> start_app(const std::vector<std::string>& argv) {
    const auto args = arguments_of(argv);
    auto app = std::make_unique<AgentApp>(window_process_options(args));
    if (!has_minimised_flag(args) || window_process_kept(args))
        app->load_pages();
    return app;
}

void run_desktop_platform(const std::vector<std::string>& argv, std::unique_ptr<AgentApp> app,
                          AppState& state) {
    std::vector<std::string> args = arguments_of(argv);
    append_startup_line("desktop.build");

    const InstanceRole role =
        claim_single_instance(argv, [](const std::vector<std::string>& handed, const std::string&) {
            if (AppHandle* handle = handed_off_to.load())
                on_second_launch(*handle, handed);
        });
    if (role == InstanceRole::handed_off)
        end_process(0);

    // Never returns: the process ends from the event loop, with this object (and `app`) alive.
    DesktopPlatform agent(std::move(args), *app, state);
    agent.run();
}

}  // namespace quorvin
