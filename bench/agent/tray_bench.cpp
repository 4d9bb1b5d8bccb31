// The agent in the tray: memory of all its processes once the window was closed and the web
// engine released, and how quickly the window paints again from the tray. Started the way a
// user starts it (no automation: WebDriver's session would keep the engine). Run inside
// tools/test-session (make bench), with nothing else of the agent running.
//   pss_tray_total_mb      PSS of the agent and every process below it, tracking at a 2 s
//                          tick, QUORVIN_BENCH_TRAY_SECONDS (default 60) after the close
//   rss_tray_total_mb      the same as RSS
//   reopen_first_paint_ms  tray "Open" after the release to the page's "boot: ui mounted"
//                          (median of 5)
//   startup_minimised_cpu_ms  CPU time of the agent and all its processes (ended ones too) in
//                          the first 10 s of a "--minimised" start, the way the autostart
//                          entry starts it at every login
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "e2e/agent_harness.hpp"
#include "e2e/tray_host.hpp"
#include "e2e/x_windows.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"
#include "token_store/token_store.hpp"

namespace quorvin::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t mounts(const std::filesystem::path& log) {
    return e2e::page_mounts(e2e::read_text(log));
}

void close_windows(e2e::XWindows& x, pid_t agent) {
    for (const auto window : x.windows_of(agent)) {
        if (x.mapped(window))
            x.request_close(window);
    }
}

// Closed to the tray: wait until only the agent is left.
bool released(e2e::XWindows& x, pid_t agent) {
    close_windows(x, agent);
    return e2e::eventually([&] { return e2e::process_tree(agent).size() == 1; },
                           std::chrono::seconds(30));
}

// A login's start: "--minimised" with a tray host present, its first 10 s.
double minimised_start_cpu_ms(const testing::DevServerProcess& server) {
    testing::TempDir dir;
    const auto home = dir / "home";
    e2e::write_settings(home, e2e::tracking_settings(server));
    e2e::SpawnOptions options;
    options.env = {"HOME=" + home.string()};
    const pid_t agent = e2e::spawn_process({e2e::agent_program(), "--minimised"}, options);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double seconds = 0;
    for (const pid_t process : e2e::process_tree(agent)) {
        if (const auto stat = e2e::process_stat(process))
            seconds += stat->cpu_seconds + stat->ended_children_cpu_seconds;
    }
    ::kill(agent, SIGTERM);
    e2e::wait_gone(agent, std::chrono::seconds(20));
    return 1000 * seconds;
}

}  // namespace
}  // namespace quorvin::bench

int main() {
    using namespace quorvin;
    using namespace quorvin::bench;
    testing::DevServerProcess server;
    server.start();
    e2e::TrayHost tray;
    if (!tray.serving() || !store_token(server.token(), *make_secret_service_backend())) {
        std::cerr << "no tray host or no keyring\n";
        return 1;
    }
    std::printf("bench startup_minimised_cpu_ms %.0f ms\n", minimised_start_cpu_ms(server));

    testing::TempDir dir;
    const auto home = dir / "home";
    e2e::write_settings(home, e2e::tracking_settings(server));
    e2e::XWindows x;
    x.set_active(x.create_window("notes.txt — Editor", "editor"));
    e2e::SpawnOptions options;
    options.env = {"HOME=" + home.string()};
    const pid_t agent = e2e::spawn_process({e2e::agent_program()}, options);
    const auto log = home / ".local/share/logs/frontend.log";
    if (!e2e::eventually([&] { return mounts(log) == 1; }) || !tray.wait_for_icon() ||
        !tray.click("Démarrer le suivi")) {
        std::cerr << "the agent did not start tracking\n";
        ::kill(agent, SIGKILL);
        return 1;
    }

    if (!released(x, agent))
        std::cerr << "the web engine was not released\n";
    const char* seconds_text = std::getenv("QUORVIN_BENCH_TRAY_SECONDS");
    const int seconds = seconds_text && std::atoi(seconds_text) > 0 ? std::atoi(seconds_text) : 60;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("bench pss_tray_total_mb %.1f MB\n", e2e::tree_rollup_mb(agent, "Pss:"));
    std::printf("bench rss_tray_total_mb %.1f MB\n", e2e::tree_rollup_mb(agent, "Rss:"));

    std::vector<double> reopen;
    for (int i = 0; i < 5; ++i) {
        const std::size_t before = mounts(log);
        const auto clicked = Clock::now();
        tray.click("Ouvrir Quorvin");
        // Polled finely: the figure is a few hundred milliseconds.
        if (!e2e::eventually([&] { return mounts(log) > before; }, std::chrono::seconds(30),
                             std::chrono::milliseconds(2)))
            break;
        reopen.push_back(std::chrono::duration<double, std::milli>(Clock::now() - clicked).count());
        if (!released(x, agent))
            break;
    }
    std::sort(reopen.begin(), reopen.end());
    std::printf("bench reopen_first_paint_ms %.0f ms\n",
                reopen.empty() ? -1.0 : reopen[reopen.size() / 2]);
    tray.click("Quitter Quorvin");
    e2e::wait_gone(agent, std::chrono::seconds(20));
    return 0;
}
