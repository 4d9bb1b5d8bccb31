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

// This process's environment ("NAME=value") without the variable `name`.
std::vector<std::string> environment_without(std::string_view name) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        if (name.empty() || !text.starts_with(std::string(name) + "="))
            env.emplace_back(text);
    }
    return env;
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

    // This process draws no window: its GTK serves the tray menu only, and without GL it does
    // not map the GL drivers (tens of megabytes). The window process gets the user's setting.
    const bool gl_was_set = g_getenv("GDK_GL") != nullptr;
    std::vector<std::string> window_env = environment_without(gl_was_set ? "" : "GDK_GL");
    g_setenv("GDK_GL", "disable", FALSE);
    g_set_prgname("quorvin-desktop-agent");
    gdk_set_program_class("Quorvin");
    if (!gtk_init_check(nullptr, nullptr))
        fatal("cannot open the display");

    install_desktop_notifier(std::make_shared<DbusNotifier>());

    // Quick local commands, commands that wait on the network or the keyring, and the tray's
    // actions each have threads of their own, so none waits behind another kind.
    static WorkerPool local_pool(4, "quorvin-local");
    static WorkerPool network_pool(64, "quorvin-net");
    static WorkerPool tray_pool(2, "quorvin-tray");
    // The windows live in a process of their own while one is shown; WebDriver's session lives
    // in it, so under automation it is never ended.
    std::vector<std::string> window_argv{window_program().string()};
    if (const auto dirs = resolve_dirs())
        window_argv.push_back("--web-data=" + (dirs->data_dir / "webview").string());
    const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
    if (automation)
        window_argv.push_back("--automation");
    static AgentShell shell(UiProcessOptions{
        .argv = std::move(window_argv), .env = std::move(window_env), .keep_alive = automation});

    static const TrackerServices services = desktop_tracker_services();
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
                tracker.set_screenshot_notifier(
                    [](std::uint32_t count) { notify_screenshots_synced(count); });
            },
        .read_autostart = [] { return read_autostart_state(); },
        .mirror_autostart = mirror_autostart_state,
        .spawn_background_sync =
            [&tracker] {
                // Never stopped: it runs until the process ends.
                spawn_background_sync(tracker, std::make_shared<StopSignal>()).detach();
            },
        .startup_line = append_startup_line,
    });
    // The pages load once setup is done: the main window is already on screen by then.
    shell.load_pages();
    end_process(shell.run_event_loop());
}

}  // namespace quorvin
