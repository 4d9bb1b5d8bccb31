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
//   pss_growth_tray_mb_10min  a soak: started "--minimised", tracking from the tray's menu at the
//                          shortest ticks (2 s capture, 10 s sync) while stand-in application
//                          windows take turns in front and change their titles, so segments
//                          are cut, recorded as application usage and uploaded; PSS of the
//                          agent and every process below it at the end minus at minute one.
//                          The length is QUORVIN_BENCH_SOAK_SECONDS (default 600); minute one
//                          becomes half of it when that is under two minutes. The PSS of every
//                          minute goes to standard error, to tell a settle from a growth.
//   pss_tray_soak_end_mb   that PSS at the soak's end
//   pss_anon_growth_tray_mb_10min  the same growth of the anonymous part alone (heap, arenas,
//                          stacks): the library pages in PSS are shared with every program
//                          mapping them, so PSS also moves when other programs start or end
//   tracking_cpu_pct_tray  CPU of the agent and its processes over that soak, from minute one,
//                          as a share of one core: tracking closed to the tray as a user has it
//                          (tracking_cpu_pct runs under automation, which keeps the window
//                          process and its channel)
// QUORVIN_BENCH_SOAK_ONLY=1 runs the soak alone.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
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

// CPU time of `agent` and every process below it, those that ended included.
double tree_cpu_seconds(pid_t agent) {
    double seconds = 0;
    for (const pid_t process : e2e::process_tree(agent)) {
        if (const auto stat = e2e::process_stat(process))
            seconds += stat->cpu_seconds + stat->ended_children_cpu_seconds;
    }
    return seconds;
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
    const double seconds = tree_cpu_seconds(agent);
    ::kill(agent, SIGTERM);
    e2e::wait_gone(agent, std::chrono::seconds(20));
    return 1000 * seconds;
}

// Three applications in turn; most stays show a title the agent has not seen before.
class Desk {
  public:
    Desk() {
        windows_[0] = x_.create_window("notes.txt — Editor", "editor");
        windows_[1] = x_.create_window("Start page — Browser", "browser");
        windows_[2] = x_.create_window("~/src — Terminal", "terminal");
        x_.set_active(windows_[0]);
    }
    // The next window in front with its next title; answers how long it stays there.
    std::chrono::seconds next() {
        ++turn_;
        const auto window = windows_[turn_ % 3];
        static constexpr const char* kinds[] = {"report", "page", "build"};
        // Every fourth stay comes back to a title seen before.
        const unsigned title = turn_ % 4 == 0 ? turn_ % 5 : turn_;
        x_.set_title(window, std::string(kinds[turn_ % 3]) + " " + std::to_string(title));
        x_.set_active(window);
        return std::chrono::seconds(4 + (turn_ * 7) % 17);  // 4 to 20 s
    }

  private:
    e2e::XWindows x_;
    e2e::Window windows_[3] = {};
    unsigned turn_ = 0;
};

struct Soak {
    double growth_mb = 0;
    double end_mb = 0;
    double anon_growth_mb = 0;
    double cpu_pct = 0;  // from minute one to the end
};

// A working stretch in the tray (see pss_growth_tray_mb_10min); nothing when the agent did not
// track or uploaded nothing.
std::optional<Soak> tray_soak(testing::DevServerProcess& server, e2e::TrayHost& tray) {
    using std::chrono::seconds;
    testing::TempDir dir;
    const auto home = dir / "home";
    auto settings = e2e::tracking_settings(server);
    settings.sync_interval_seconds = 10;
    e2e::write_settings(home, settings);
    Desk desk;
    e2e::SpawnOptions options;
    options.env = {"HOME=" + home.string()};
    options.log_file = (dir / "agent.log").string();
    const pid_t agent = e2e::spawn_process({e2e::agent_program(), "--minimised"}, options);
    // The host may still hold the icon of an agent that quit before: clicked once this one's
    // menu answers.
    if (!e2e::eventually([&] { return tray.click("Démarrer le suivi"); }, seconds(120))) {
        std::cerr << "the agent did not start tracking\n" << e2e::read_text(dir / "agent.log");
        ::kill(agent, SIGKILL);
        return std::nullopt;
    }

    const char* text = std::getenv("QUORVIN_BENCH_SOAK_SECONDS");
    const int total = text && std::atoi(text) > 0 ? std::atoi(text) : 600;
    const auto started = Clock::now();
    const auto end = started + seconds(total);
    auto next_window = started + desk.next();
    auto next_sample = started + seconds(total < 120 ? total / 2 : 60);
    std::optional<double> minute_one, anon_minute_one, cpu_minute_one;
    Clock::time_point minute_one_at;
    while (Clock::now() < end) {
        std::this_thread::sleep_until(std::min({next_window, next_sample, end}));
        if (Clock::now() >= next_window)
            next_window += desk.next();
        if (Clock::now() >= next_sample && Clock::now() < end) {
            const double pss = e2e::tree_rollup_mb(agent, "Pss:");
            const double anon = e2e::tree_rollup_mb(agent, "Pss_Anon:");
            if (!minute_one) {
                cpu_minute_one = tree_cpu_seconds(agent);
                minute_one_at = Clock::now();
            }
            minute_one = minute_one.value_or(pss);
            anon_minute_one = anon_minute_one.value_or(anon);
            std::fprintf(stderr, "tray soak: %3llds PSS %.2f MB, anonymous %.2f MB\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<seconds>(Clock::now() - started).count()),
                         pss, anon);
            next_sample += seconds(60);
        }
    }
    const double last = e2e::tree_rollup_mb(agent, "Pss:");
    const double anon_last = e2e::tree_rollup_mb(agent, "Pss_Anon:");
    const double cpu_last = tree_cpu_seconds(agent);
    const double soaked_s = std::chrono::duration<double>(Clock::now() - minute_one_at).count();
    const auto uploaded = server.state().at("timeEntries").size();
    tray.click("Quitter Quorvin");
    e2e::wait_gone(agent, seconds(20));
    if (!minute_one || uploaded < 3) {
        std::cerr << "only " << uploaded << " segments reached the server\n"
                  << e2e::read_text(dir / "agent.log");
        return std::nullopt;
    }
    std::fprintf(stderr, "tray soak: %zu segments uploaded\n", uploaded);
    return Soak{.growth_mb = last - *minute_one,
                .end_mb = last,
                .anon_growth_mb = anon_last - *anon_minute_one,
                .cpu_pct = 100 * (cpu_last - cpu_minute_one.value_or(cpu_last)) / soaked_s};
}

// The figures of the agent closed to the tray after a normal start, and of a login's start.
int tray_figures(testing::DevServerProcess& server, e2e::TrayHost& tray) {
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
    if (!std::getenv("QUORVIN_BENCH_SOAK_ONLY")) {
        if (const int failed = tray_figures(server, tray))
            return failed;
    }
    const auto soak = tray_soak(server, tray);
    if (!soak)
        return 1;
    std::printf("bench pss_growth_tray_mb_10min %.2f MB\n", soak->growth_mb);
    std::printf("bench pss_tray_soak_end_mb %.1f MB\n", soak->end_mb);
    std::printf("bench pss_anon_growth_tray_mb_10min %.2f MB\n", soak->anon_growth_mb);
    std::printf("bench tracking_cpu_pct_tray %.3f %%\n", soak->cpu_pct);
    return 0;
}
