#include "app/desktop_shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "app/agent_shell.hpp"
#include "app/app_icon.hpp"
#include "app/autostart.hpp"
#include "app/command_table.hpp"
#include "app/dbus_notifier.hpp"
#include "app/dbus_single_instance.hpp"
#include "app/indicator_tray.hpp"
#include "app/panic_hook.hpp"
#include "app/setup.hpp"
#include "app/single_instance.hpp"
#include "app/tracker_wiring.hpp"
#include "app/worker_pool.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/startup_log.hpp"
#include "sync/background_sync.hpp"
#include "tracker/run_control.hpp"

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
    constexpr const char* name = "quorvin-desktop-agent-ui";
    std::error_code ec;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    const auto installed = folder.parent_path() / "lib" / "quorvin-desktop-agent" / name;
    return ::access(installed.c_str(), X_OK) == 0 ? installed : folder / name;
}

// The windows live in a process of their own while one is shown. WebDriver's session lives in
// it, so under automation it is never ended.
UiProcessOptions window_process_options(const std::vector<std::string>& args) {
    UiProcessOptions options;
    options.argv = {window_program().string()};
    if (const auto dirs = resolve_dirs())
        options.argv.push_back("--web-data=" + (dirs->data_dir / "webview").string());
    options.keep_alive = std::find(args.begin(), args.end(), "--automation") != args.end();
    if (options.keep_alive)
        options.argv.push_back("--automation");
    for (char** entry = environ; *entry; ++entry)
        options.env.emplace_back(*entry);
    return options;
}

std::filesystem::path icon_directory() {
    return std::filesystem::path(g_get_user_runtime_dir()) / "quorvin-desktop-agent";
}

}  // namespace

void run_desktop_shell(const std::vector<std::string>& argv, AppState& state) {
    const std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
    append_startup_line("shell.build");

    // The hand-off only reaches the windows once they exist; until then it has nothing to show.
    static std::atomic<AppHandle*> app{nullptr};
    const InstanceRole role =
        claim_single_instance(argv, [](const std::vector<std::string>& handed, const std::string&) {
            if (AppHandle* handle = app.load())
                on_second_launch(*handle, handed);
        });
    if (role == InstanceRole::handed_off)
        end_process(0);

    // The web engine's start is the longest part of showing a window: the window process starts
    // first and loads the pages while this process sets up its tray and services (the pages'
    // commands wait for the router).
    static AgentShell shell(window_process_options(args));
    shell.load_pages();

    // This process draws no window: its GTK serves the tray menu only, and without GL it does
    // not map the GL drivers (tens of megabytes). GDK reads the setting once, at its start; the
    // processes started later (a window process, an installed update) get the user's own.
    const bool own_gl_setting = g_getenv("GDK_GL") == nullptr;
    if (own_gl_setting)
        g_setenv("GDK_GL", "disable", TRUE);
    g_set_prgname("quorvin-desktop-agent");
    gdk_set_program_class("Quorvin");
    const bool display = gtk_init_check(nullptr, nullptr);
    if (own_gl_setting)
        g_unsetenv("GDK_GL");
    if (!display)
        fatal("cannot open the display");

    install_desktop_notifier(std::make_shared<DbusNotifier>());

    // Quick local commands, commands that wait on the network or the keyring, and the tray's
    // actions each have threads of their own, so none waits behind another kind.
    static WorkerPool local_pool(4, "quorvin-local");
    static WorkerPool network_pool(64, "quorvin-net");
    static WorkerPool tray_pool(2, "quorvin-tray");

    static const TrackerServices services = desktop_tracker_services();
    // Runs until the process ends.
    static std::jthread background_sync;
    Tracker& tracker = *state.tracker;
    watch_desktop_session(tracker);
    static IndicatorTray tray_host(write_tray_icon(icon_directory()));
    static Tray tray(
        tray_host, shell, tray_pool,
        TrayActions{
            .start = [&tracker] { (void)start_tracking(tracker, services); },
            .stop = [&tracker] { (void)stop_tracking(tracker, services); },
            .stop_before_exit =
                [&tracker] { stop_tracking(tracker, services, StopAnnouncement::silent); },
        });
    static CommandRouter router(
        command_table(
            {.app = shell,
             .state = state,
             .tracker = services,
             .rebuild_tray_menu = [] { shell.run_on_main_thread([] { tray.rebuild_menu(); }); },
             .release_instance_name = [] { release_single_instance_name(); },
             .reclaim_instance_name = [] { reclaim_single_instance_name(); }}),
        CommandPools{local_pool, network_pool});
    shell.set_command_router(&router);
    app.store(&shell);

    run_setup(SetupHook{
        .app = shell,
        .tray = tray,
        .args = args,
        .install_screenshot_notifier =
            [&tracker] {
                tracker.screenshot_notices.set_notifier(
                    [](std::uint32_t count) { notify_screenshots_synced(count); });
            },
        .read_autostart = [] { return read_autostart_state(); },
        .mirror_autostart = mirror_autostart_state,
        .spawn_background_sync =
            [&tracker] {
                BackgroundSyncDeps deps;
                deps.connectivity = services.sync.connectivity;
                background_sync = start_background_sync(tracker.sync_targets(), std::move(deps));
            },
        .startup_line = append_startup_line,
    });
    end_process(shell.run_event_loop());
}

}  // namespace quorvin
