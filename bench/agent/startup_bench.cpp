// Start-up time and memory of the real agent. Run inside tools/test-session (make bench).
//   startup_setup_done_ms   process start to "setup.done" in startup.log (median of 5 starts)
//   startup_first_paint_ms  process start to the main page's "boot: ui mounted" (median of 5)
//   startup_cpu_ms          CPU time of the agent and every process below it at that moment
//   startup_minor_faults    their minor page faults by then: with the CPU time, the work a
//                           start does, less noisy than its wall time on a shared machine
//   webkit_floor_load_ms    the web engine's floor (floor/webkit_floor.cpp: one window, one
//                           small local page, the engine's defaults), exec to load-finished
//   webkit_floor_pss_mb     its PSS over all its processes, 5 s after the load
//   first_paint_vs_floor    startup_first_paint_ms / webkit_floor_load_ms
//   pss_start_total_mb      the agent's PSS over all its processes 5 s after its first paint
//                           (window shown, not paired)
//   pss_total_vs_floor      pss_total_mb / webkit_floor_pss_mb
//                           The floor and the agent start alternately, five times each, never
//                           both at once; each figure is the median.
//   pss_agent_mb            PSS of the agent's process, main window shown, tracking
//   pss_total_mb            the same plus every web-engine process it started
//   tracking_cpu_pct        the agent's process while tracking at a 2 s tick with its window
//                           hidden, over QUORVIN_BENCH_CPU_SECONDS (default 180), from /proc
//   tracking_cpu_pct_sway   the same in a sway session (headless sway), over
//                           QUORVIN_BENCH_CPU_SECONDS (default 60)
//   status_worst_ms_slow_server  the slowest cmd_status answer, timed in the page (its bridge
//                           to the agent and back), over QUORVIN_BENCH_SLOW_SECONDS (default 60)
//                           of tracking while the server answers every upload after 5 s; the
//                           same with WebDriver's round trip as
//                           status_worst_ms_slow_server_webdriver
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "e2e/agent_harness.hpp"
#include "e2e/x_windows.hpp"
#include "support/devserver.hpp"
#include "support/headless_compositor.hpp"
#include "support/temp_dir.hpp"

namespace quorvin::bench {
namespace {

using Clock = std::chrono::steady_clock;
const std::string agent_binary = std::string(QUORVIN_BINARY_DIR) + "/bin/quorvin-desktop-agent";

// Ends `pid` and waits until every process below it has gone too, so that the next start has
// the machine to itself.
void end(pid_t pid) {
    const auto tree = e2e::process_tree(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    e2e::eventually(
        [&] {
            return std::none_of(tree.begin(), tree.end(),
                                [](pid_t process) { return ::kill(process, 0) == 0; });
        },
        std::chrono::seconds(10));
}

// How long a start's processes settle before their memory is read.
constexpr std::chrono::seconds settle{5};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct StartTimes {
    double setup_done_ms = -1;
    double first_paint_ms = -1;
    double cpu_ms = -1;
    double minor_faults = -1;
    double pss_mb = -1;
};

// A start in a fresh HOME, <dir>/home.
e2e::SpawnOptions in_fresh_home(const testing::TempDir& dir) {
    const auto home = dir / "home";
    std::filesystem::create_directories(home);
    e2e::SpawnOptions options;
    options.env = {"HOME=" + home.string()};
    return options;
}

// PSS of `pid` and every process below it, once a start has settled.
double settled_pss_mb(pid_t pid) {
    std::this_thread::sleep_for(settle);
    return e2e::tree_rollup_mb(pid, "Pss:");
}

// One cold start in a fresh HOME, timed by watching the two log files.
StartTimes time_one_start() {
    testing::TempDir dir;
    const auto logs = dir / "home/.local/share/logs";
    StartTimes times;
    const auto start = Clock::now();
    const pid_t pid = e2e::spawn_process({agent_binary}, in_fresh_home(dir));
    const auto elapsed = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    while (elapsed() < 60'000 && (times.setup_done_ms < 0 || times.first_paint_ms < 0)) {
        if (times.setup_done_ms < 0 &&
            e2e::read_text(logs / "startup.log").find(" setup.done\n") != std::string::npos)
            times.setup_done_ms = elapsed();
        if (times.first_paint_ms < 0 &&
            e2e::read_text(logs / "frontend.log").find("boot: ui mounted") != std::string::npos) {
            times.first_paint_ms = elapsed();
            times.cpu_ms = times.minor_faults = 0;
            for (const pid_t process : e2e::process_tree(pid)) {
                if (const auto stat = e2e::process_stat(process)) {
                    times.cpu_ms += 1000 * stat->cpu_seconds;
                    times.minor_faults += static_cast<double>(stat->minor_faults);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (times.first_paint_ms >= 0)
        times.pss_mb = settled_pss_mb(pid);
    end(pid);
    return times;
}

// One start of the web engine's floor: exec to its "loaded", and its memory once settled.
struct FloorStart {
    double load_ms = -1;
    double pss_mb = -1;
};

FloorStart time_floor_start() {
    testing::TempDir dir;
    e2e::SpawnOptions options = in_fresh_home(dir);
    options.log_file = (dir / "floor.log").string();
    FloorStart floor;
    const auto start = Clock::now();
    const pid_t pid = e2e::spawn_process({WEBKIT_FLOOR, WEBKIT_FLOOR_PAGE}, options);
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (e2e::read_text(dir / "floor.log").find("loaded\n") != std::string::npos) {
            floor.load_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (floor.load_ms >= 0)
        floor.pss_mb = settled_pss_mb(pid);
    end(pid);
    return floor;
}

// User plus system CPU time of `pid` so far, in seconds.
double cpu_seconds(pid_t pid) {
    const auto stat = e2e::process_stat(pid);
    return stat ? stat->cpu_seconds : 0;
}

int seconds_from_env(const char* name, int fallback) {
    const char* value = std::getenv(name);
    const int seconds = value ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : fallback;
}

// Hides the main window the way its close button does, lets the page notice, then measures
// what only the tracking costs (ticks, checkpoints, the sync loop) over
// QUORVIN_BENCH_CPU_SECONDS (default `default_seconds`).
double hidden_tracking_cpu_pct(e2e::AgentHarness& agent, int default_seconds) {
    {
        e2e::XWindows x;
        for (const auto window : x.windows_of(agent.agent_pid()))
            if (x.mapped(window))
                x.request_close(window);
    }
    if (!agent.wait_until("return document.visibilityState === 'hidden';"))
        std::cerr << "the main window did not hide\n";
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const int seconds = seconds_from_env("QUORVIN_BENCH_CPU_SECONDS", default_seconds);
    const double cpu_before = cpu_seconds(agent.agent_pid());
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds(agent.agent_pid()) - cpu_before;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    return 100.0 * cpu / wall;
}

// The same figure in a sway session: the agent samples a headless sway with one window in
// front (its own window stays on the X display, hidden the same way).
void sway_tracking_cpu(const testing::DevServerProcess& server) {
    testing::HeadlessCompositor sway;
    auto window = sway.open_window("org.test.Bench", "Bench Window");
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "sway", 1);
    ::setenv("WAYLAND_DISPLAY", sway.socket().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    // The keyring already holds the token the first agent imported.
    e2e::AgentHarness agent("bench-sway", {}, [&](const std::filesystem::path& home) {
        e2e::write_settings(home, e2e::tracking_settings(server));
    });
    if (!agent.wait_for_page() || !agent.invoke("cmd_start").ok) {
        std::cerr << "tracking did not start in the sway session\n";
        return;
    }
    std::printf("bench tracking_cpu_pct_sway %.3f %%\n", hidden_tracking_cpu_pct(agent, 60));
    agent.invoke("cmd_stop");
}

}  // namespace
}  // namespace quorvin::bench

int main() {
    using namespace quorvin;
    using namespace quorvin::bench;
    std::vector<double> setup, paint, cpu, faults, pss, floor_load, floor_pss;
    // Warms the page cache: the first start after a build reads from disk.
    time_floor_start();
    time_one_start();
    for (int i = 0; i < 5; ++i) {
        const auto floor = time_floor_start();
        if (floor.load_ms >= 0) {
            floor_load.push_back(floor.load_ms);
            floor_pss.push_back(floor.pss_mb);
        }
        const auto times = time_one_start();
        if (times.setup_done_ms >= 0)
            setup.push_back(times.setup_done_ms);
        if (times.first_paint_ms >= 0) {
            paint.push_back(times.first_paint_ms);
            cpu.push_back(times.cpu_ms);
            faults.push_back(times.minor_faults);
            pss.push_back(times.pss_mb);
        }
    }
    std::printf("bench startup_setup_done_ms %.0f ms\n", median(setup));
    std::printf("bench startup_first_paint_ms %.0f ms\n", median(paint));
    std::printf("bench startup_cpu_ms %.0f ms\n", median(cpu));
    std::printf("bench startup_minor_faults %.0f count\n", median(faults));
    std::printf("bench webkit_floor_load_ms %.0f ms\n", median(floor_load));
    std::printf("bench webkit_floor_pss_mb %.1f MB\n", median(floor_pss));
    std::printf("bench pss_start_total_mb %.1f MB\n", median(pss));
    if (!floor_load.empty())
        std::printf("bench first_paint_vs_floor %.2f ratio\n", median(paint) / median(floor_load));

    testing::DevServerProcess server;
    server.start();
    e2e::AgentHarness agent("bench-memory");
    if (!agent.wait_for_page())
        std::cerr << "the main page did not load\n";
    agent.invoke("cmd_import_connection_code", {{"code", server.connection_code().dump()}});
    // The shortest tick a run takes, for the CPU figure below.
    auto settings = agent.invoke("cmd_get_settings");
    if (settings.ok) {
        settings.value["capture_interval_seconds"] = 2;
        agent.invoke("cmd_save_settings", {{"settings", settings.value}});
    }
    const auto projects = agent.invoke("cmd_list_projects");
    if (projects.ok && !projects.value.empty()) {
        agent.invoke("cmd_set_assignment", {{"projectId", projects.value[0]["id"]},
                                            {"taskId", nullptr},
                                            {"description", nullptr},
                                            {"billable", false}});
    }
    const auto started = agent.invoke("cmd_start");
    if (!started.ok)
        std::cerr << "tracking did not start: " << started.error << "\n";
    // Let the page poll and the engine settle, as a user's window would.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::printf("bench pss_agent_mb %.1f MB\n", e2e::rollup_mb(agent.agent_pid(), "Pss:"));
    const double pss_total = e2e::tree_rollup_mb(agent.agent_pid(), "Pss:");
    std::printf("bench pss_total_mb %.1f MB\n", pss_total);
    if (!floor_pss.empty())
        std::printf("bench pss_total_vs_floor %.2f ratio\n", pss_total / median(floor_pss));

    std::printf("bench tracking_cpu_pct %.3f %%\n", hidden_tracking_cpu_pct(agent, 180));

    server.fault({{"method", "POST"}, {"path", "/api/*"}, {"delayMs", 5000}});
    // The answer is timed where the page asks (its bridge's round trip to the agent and back);
    // the driver's own round trip around it is given beside it.
    double worst_ms = 0, worst_driver_ms = 0;
    const auto slow_until =
        Clock::now() + std::chrono::seconds(seconds_from_env("QUORVIN_BENCH_SLOW_SECONDS", 60));
    while (Clock::now() < slow_until) {
        const auto asked = Clock::now();
        const Json answer = agent.driver().execute_async(
            R"js(const done = arguments[arguments.length - 1];
            const asked = performance.now();
            window.quorvin.invoke('cmd_status', {}).then(
              () => done(performance.now() - asked), () => done(-1));)js");
        const double page_ms = answer.is_number() ? answer.get<double>() : -1;
        if (page_ms < 0)
            std::cerr << "cmd_status failed\n";
        worst_ms = std::max(worst_ms, page_ms);
        worst_driver_ms =
            std::max(worst_driver_ms,
                     std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("bench status_worst_ms_slow_server %.1f ms\n", worst_ms);
    std::printf("bench status_worst_ms_slow_server_webdriver %.1f ms\n", worst_driver_ms);
    server.clear_faults();
    agent.invoke("cmd_stop");
    agent.stop_agent();
    sway_tracking_cpu(server);
    return 0;
}
