// The tray as a user meets it: the icon's menu read and clicked through a stand-in tray host
// (tests/e2e/tray_host.*), in the stored language, redrawn after a language change, quit while
// tracking, and a tray host that starts after the agent and restarts. Screenshots:
// <build>/e2e-screenshots/tray-*/.
#include <gtest/gtest.h>

#include <memory>

#include "e2e/agent_harness.hpp"
#include "e2e/tray_host.hpp"
#include "e2e/x_windows.hpp"
#include "settings/settings.hpp"
#include "support/devserver.hpp"
#include "support/notification_recorder.hpp"
#include "token_store/token_store.hpp"

namespace quorvin::e2e {
namespace {

using Labels = std::vector<std::string>;

// Polls the tray's menu until it reads `expected`.
bool menu_reads(TrayHost& tray, const Labels& expected) {
    return eventually([&] { return tray.labels() == expected; }, std::chrono::seconds(10));
}

const Labels french = {"Ouvrir Quorvin", "Démarrer le suivi", "Arrêter le suivi",
                       "Quitter Quorvin"};

// Closes every mapped window of the agent, as the window manager's close button does.
void close_windows(XWindows& x, AgentHarness& agent) {
    for (const Window window : x.windows_of(agent.agent_pid())) {
        if (x.mapped(window))
            x.request_close(window);
    }
}

// The agent started the way a user's login starts it (the autostart entry): "--minimised", no
// automation, no WebDriver; its output goes to <dir>/agent.log.
pid_t start_minimised(const testing::TempDir& dir, const std::filesystem::path& home) {
    SpawnOptions options;
    options.env = {"HOME=" + home.string()};
    options.log_file = (dir / "agent.log").string();
    return spawn_process({agent_program(), "--minimised"}, options);
}

TEST(E2eTray, MenuInTheStoredLanguageRedrawnAfterAChangeAndOpenShowsTheWindow) {
    TrayHost tray;
    ASSERT_TRUE(tray.serving());
    AgentHarness agent("tray-language", {}, [](const std::filesystem::path& home) {
        auto settings = default_settings();
        settings.language = "ja";
        write_settings(home, settings);
    });
    ASSERT_TRUE(agent.wait_for_page());
    ASSERT_TRUE(tray.wait_for_icon());
    EXPECT_EQ(tray.title(), "Quorvin");
    EXPECT_TRUE(menu_reads(tray, {"Quorvin を開く", "記録を開始", "記録を停止", "Quorvin を終了"}))
        << ::testing::PrintToString(tray.labels());

    ASSERT_TRUE(agent.invoke("cmd_set_language", {{"language", "en"}}).ok);
    EXPECT_TRUE(
        menu_reads(tray, {"Open Quorvin", "Start tracking", "Stop tracking", "Quit Quorvin"}))
        << ::testing::PrintToString(tray.labels());

    // Closed, then opened again from the tray: the same window and page.
    XWindows x;
    agent.driver().execute("window.__sameDocument = true;");
    close_windows(x, agent);
    ASSERT_TRUE(agent.wait_until("return document.visibilityState === 'hidden';"));
    ASSERT_TRUE(tray.click("Open Quorvin"));
    ASSERT_TRUE(agent.wait_until("return document.visibilityState === 'visible';"));
    EXPECT_EQ(agent.driver().execute("return window.__sameDocument === true;"), true);
    agent.screenshot("opened-from-tray");
}

TEST(E2eTray, HostStartedAfterTheAgentAndRestartedShowsTheIconEachTime) {
    // A login where the agent starts before the panel: no tray host yet.
    AgentHarness agent("tray-late-host", {"--minimised"});
    ASSERT_TRUE(agent.wait_for_page());
    EXPECT_NE(agent.startup_log().find("tray.failed: no tray host on the desktop yet"),
              std::string::npos)
        << agent.startup_log();
    ASSERT_TRUE(agent.wait_until("return document.visibilityState === 'visible';"))
        << "without a tray the window is shown, --minimised or not";
    agent.screenshot("no-tray-host");

    auto tray = std::make_unique<TrayHost>();
    ASSERT_TRUE(tray->serving());
    ASSERT_TRUE(tray->wait_for_icon()) << "the icon registers without a restart";
    EXPECT_TRUE(menu_reads(*tray, french)) << ::testing::PrintToString(tray->labels());

    // The panel restarts: the icon comes back, and its menu still works.
    tray.reset();
    tray = std::make_unique<TrayHost>();
    ASSERT_TRUE(tray->serving());
    ASSERT_TRUE(tray->wait_for_icon());
    EXPECT_TRUE(menu_reads(*tray, french)) << ::testing::PrintToString(tray->labels());
    XWindows x;
    close_windows(x, agent);
    ASSERT_TRUE(agent.wait_until("return document.visibilityState === 'hidden';"));
    ASSERT_TRUE(tray->click("Ouvrir Quorvin"));
    ASSERT_TRUE(agent.wait_until("return document.visibilityState === 'visible';"));
}

TEST(E2eTray, TheWindowMenuHasTheTraysActionsQuitIncluded) {
    // A desktop without any tray: the window's menu offers what the tray would.
    AgentHarness agent("tray-window-menu", {}, [](const std::filesystem::path& home) {
        auto settings = default_settings();
        settings.language = "en";
        write_settings(home, settings);
    });
    ASSERT_TRUE(agent.wait_for_page());
    agent.driver().click(agent.driver().find("[data-testid=menu-button]"));
    ASSERT_TRUE(agent.wait_until("return document.querySelector('[data-testid=menu]') !== null;"));
    EXPECT_EQ(agent.driver().execute(
                  "return [...document.querySelectorAll('[data-testid=menu] [role=menuitem]')]"
                  ".map(e => e.textContent);"),
              Json({"Start tracking", "Open the dashboard", "Refresh the data", "About",
                    "Quit Quorvin"}));
    agent.screenshot("menu");
    // Pressed by a script; the process may end before the driver hears the script's answer.
    try {
        agent.driver().execute("document.querySelector('[data-testid=menu-quit]').click();");
    } catch (const WebDriverError&) {
    }
    EXPECT_TRUE(wait_gone(agent.agent_pid(), std::chrono::seconds(15)));
}

TEST(E2eTray, QuitWhileTrackingUploadsTheLastSegmentAndExitsZero) {
    testing::DevServerProcess server;
    server.start();
    testing::NotificationRecorder notifications;
    ASSERT_TRUE(notifications.serving());
    TrayHost tray;
    ASSERT_TRUE(tray.serving());
    ASSERT_TRUE(store_token(server.token(), *make_secret_service_backend()).has_value());

    testing::TempDir dir;
    const auto home = dir / "home";
    const AgentSettings settings = tracking_settings(server);
    write_settings(home, settings);

    XWindows x;
    x.set_active(x.create_window("report.txt — Editor", "editor"));
    const pid_t agent = start_minimised(dir, home);
    ASSERT_GT(agent, 0);
    ASSERT_TRUE(tray.wait_for_icon());
    ASSERT_TRUE(menu_reads(tray, french));

    ASSERT_TRUE(tray.click("Démarrer le suivi"));
    const auto started = notifications.wait_for(1);
    const Moment announced = std::chrono::steady_clock::now();
    ASSERT_EQ(started.size(), 1u) << read_text(dir / "agent.log");
    EXPECT_EQ(started[0].summary, "Tâche démarrée");
    // The segment opens at the first sample; one under 5 s would not be booked.
    ASSERT_TRUE(wait_until_kept(first_sample_by(announced, settings)));

    ASSERT_TRUE(tray.click("Quitter Quorvin"));
    ASSERT_EQ(wait_exit(agent), 0) << read_text(dir / "agent.log");
    // Quitting announces nothing; the last segment reached the server before the end.
    EXPECT_EQ(notifications.wait_for(2, std::chrono::milliseconds(500)).size(), 1u);
    const Json entries = server.state().at("timeEntries");
    ASSERT_EQ(entries.size(), 1u) << entries.dump();
    EXPECT_EQ(entries[0].value("description", ""), "editor — report.txt — Editor");
}

TEST(E2eTray, AMinimisedStartRunsNoWindowProcessUntilOpenIsClicked) {
    TrayHost tray;
    ASSERT_TRUE(tray.serving());
    testing::TempDir dir;
    const auto home = dir / "home";
    auto settings = default_settings();
    settings.language = "fr";
    write_settings(home, settings);
    const pid_t agent = start_minimised(dir, home);
    ASSERT_GT(agent, 0);
    ASSERT_TRUE(tray.wait_for_icon());
    ASSERT_TRUE(menu_reads(tray, french));
    // The start is over once setup is done; a window process started with it would still run.
    const auto startup_log = home / ".local/share/logs/startup.log";
    ASSERT_TRUE(eventually(
        [&] { return read_text(startup_log).find(" setup.done\n") != std::string::npos; }));
    EXPECT_TRUE(child_processes(agent).empty()) << read_text(dir / "agent.log");

    ASSERT_TRUE(tray.click("Ouvrir Quorvin"));
    XWindows x;
    const auto shown = [&] {
        for (const pid_t child : child_processes(agent)) {
            for (const Window window : x.windows_of(child)) {
                if (x.mapped(window))
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(eventually(shown, std::chrono::seconds(30))) << read_text(dir / "agent.log");
    ASSERT_TRUE(tray.click("Quitter Quorvin"));
    EXPECT_EQ(wait_exit(agent), 0) << read_text(dir / "agent.log");
}

}  // namespace
}  // namespace quorvin::e2e
