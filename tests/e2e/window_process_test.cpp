// The agent in the tray all day: closing the last window ends the web engine's processes after a
// short grace period while tracking goes on; opening it from the tray starts them again and the
// page shows what happened meanwhile (an update offer made while hidden comes up). Started the
// way a user starts it: no automation, no WebDriver (its session would live in the engine).
#include <gtest/gtest.h>

#include "core/version.hpp"
#include "e2e/agent_harness.hpp"
#include "e2e/tray_host.hpp"
#include "e2e/x_windows.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"
#include "token_store/token_store.hpp"

namespace quorvin::e2e {
namespace {

using namespace std::chrono_literals;

// The agent's processes besides itself: its window process and the web engine's.
std::vector<std::string> engine_processes(pid_t agent) {
    std::vector<std::string> names;
    for (const pid_t pid : process_tree(agent)) {
        if (pid != agent)
            names.push_back(read_text("/proc/" + std::to_string(pid) + "/comm"));
    }
    return names;
}

std::size_t mapped_windows(XWindows& x, pid_t agent) {
    std::size_t count = 0;
    for (const Window window : x.windows_of(agent))
        count += x.mapped(window) ? 1 : 0;
    return count;
}

TEST(E2eWindowProcess, ClosedToTheTrayTheEngineEndsTrackingGoesOnAndOpenShowsWhatHappened) {
    testing::DevServerProcess server;
    server.start();
    // No offer at first: the manifest names the running version.
    const std::string latest = "/downloads/desktop-linux-latest.json";
    const auto offer = [&](std::string_view version) {
        const auto [status, body] = server.request(
            "GET", "/downloads/manifests/valid.json?version=" + std::string(version));
        ASSERT_EQ(status, 200);
        server.admin("POST", "/update/manifest", Json::parse(body));
    };
    offer(app_version);
    TrayHost tray;
    ASSERT_TRUE(tray.serving());
    ASSERT_TRUE(store_token(server.token(), *make_secret_service_backend()).has_value());
    testing::TempDir dir;
    const auto home = dir / "home";
    const AgentSettings settings = tracking_settings(server);
    write_settings(home, settings);
    XWindows x;
    x.set_active(x.create_window("plan.txt — Editor", "editor"));

    SpawnOptions options;
    options.env = {"HOME=" + home.string(),
                   "QUORVIN_DESKTOP_UPDATE_MANIFEST_URL=" + server.origin() + latest};
    options.log_file = (dir / "agent.log").string();
    const pid_t agent = spawn_process({agent_program()}, options);
    ASSERT_GT(agent, 0);
    const auto frontend_log = home / ".local/share/logs/frontend.log";
    const auto agent_log = [&] { return read_text(dir / "agent.log"); };
    ASSERT_TRUE(eventually([&] { return mapped_windows(x, agent) == 1; })) << agent_log();
    ASSERT_TRUE(eventually([&] { return page_mounts(read_text(frontend_log)) == 1; }))
        << agent_log();
    ASSERT_FALSE(engine_processes(agent).empty());
    ASSERT_TRUE(tray.wait_for_icon());
    ASSERT_TRUE(tray.click("Démarrer le suivi"));
    ASSERT_TRUE(eventually([&] {
        return agent_log().find("tracker started for workspace") != std::string::npos;
    })) << agent_log();
    const Moment started = std::chrono::steady_clock::now();

    // Closed to the tray: after the grace period only the agent is left.
    for (const Window window : x.windows_of(agent))
        x.request_close(window);
    EXPECT_TRUE(eventually([&] { return engine_processes(agent).empty(); }, 20s))
        << ::testing::PrintToString(engine_processes(agent)) << agent_log();

    // Tracking goes on: a change of window closes a segment, which reaches the server (booked
    // only past 5 s, counted from the first sample).
    ASSERT_TRUE(wait_until_kept(first_sample_by(started, settings)));
    x.set_active(x.create_window("notes.txt — Editor", "editor"));
    EXPECT_TRUE(eventually([&] { return !server.state().at("timeEntries").empty(); }, 60s))
        << agent_log();
    offer("99.0.0");

    // Open from the tray: the page loads again and the offer made meanwhile comes up.
    ASSERT_TRUE(tray.click("Ouvrir Quorvin"));
    EXPECT_TRUE(eventually([&] { return page_mounts(read_text(frontend_log)) == 2; }))
        << agent_log();
    EXPECT_TRUE(eventually([&] { return mapped_windows(x, agent) == 2; }, 30s)) << agent_log();

    // Closed again, it ends again; the agent is still there and still tracking.
    for (const Window window : x.windows_of(agent)) {
        if (x.mapped(window))
            x.request_close(window);
    }
    EXPECT_TRUE(eventually([&] { return engine_processes(agent).empty(); }, 20s));
    EXPECT_FALSE(process_ended(agent));
    ASSERT_TRUE(tray.click("Quitter Quorvin"));
    EXPECT_EQ(wait_exit(agent), 0) << agent_log();
}

}  // namespace
}  // namespace quorvin::e2e
