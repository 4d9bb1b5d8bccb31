// The real agent in a sway session: its windows stay on the test's X display, while the desktop
// it samples is a headless sway with two GTK windows. What reaches the dev server is what had
// the focus; what the session cannot show (input counts) is said, not guessed.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>

#include "e2e/agent_harness.hpp"
#include "screenshot/jpeg_inspect.hpp"
#include "support/devserver.hpp"
#include "support/headless_compositor.hpp"
#include "token_store/token_store.hpp"

namespace quorvin::e2e {
namespace {

using testing::eventually;

// Inherited by the driver and the agent: a Wayland session of sway, the pages on X11.
void join_sway(const testing::HeadlessCompositor& sway) {
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "sway", 1);
    ::setenv("WAYLAND_DISPLAY", sway.socket().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
}

TEST(E2eWayland, SwaySessionBooksTheFocusedWindowsAndSaysWhatItCannotSee) {
    testing::HeadlessCompositor sway;
    auto alpha = sway.open_window("org.test.Alpha", "Alpha Window");
    auto beta = sway.open_window("org.test.Beta", "Beta Window");
    join_sway(sway);

    testing::DevServerProcess server;
    server.start();
    ASSERT_TRUE(store_token(server.token(), *make_secret_service_backend()).has_value());
    AgentHarness agent("wayland", {}, [&](const std::filesystem::path& home) {
        write_settings(home, tracking_settings(server));
    });
    ASSERT_TRUE(agent.wait_for_page());
    const std::string log = agent.startup_log();
    EXPECT_NE(log.find(" capture.window=wlr-foreign-toplevel\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" capture.input=none (no source on this session)\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" capture.screenshots=wlr-screencopy\n"), std::string::npos) << log;

    ASSERT_TRUE(eventually([&] { return sway.focus("Alpha Window"); })) << sway.log();
    const auto started = agent.invoke("cmd_start");
    ASSERT_TRUE(started.ok) << started.error;
    // Each segment is booked only past 5 s, counted from the sample that opened it.
    ASSERT_TRUE(wait_until_kept(agent.wait_for_sample("Alpha Window")));
    ASSERT_TRUE(sway.focus("Beta Window"));
    ASSERT_TRUE(wait_until_kept(agent.wait_for_sample("Beta Window")));
    const auto status = agent.invoke("cmd_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value.value("current_app", ""), "org.test.Beta") << status.value.dump();
    EXPECT_EQ(status.value.value("capture_unavailable", Json()), Json::parse(R"(["input"])"))
        << status.value.dump();
    ASSERT_TRUE(agent.invoke("cmd_stop").ok);

    std::vector<std::string> descriptions;
    const Json state = server.state();
    for (const auto& entry : state.at("timeEntries"))
        descriptions.push_back(entry.value("description", ""));
    EXPECT_EQ(descriptions, (std::vector<std::string>{"org.test.Alpha — Alpha Window",
                                                      "org.test.Beta — Beta Window"}))
        << state.dump();
}

// A workspace asking for a blurred screenshot a minute: the dev server, the agent's token and
// settings for it.
struct ScreenshotWorkspace {
    testing::DevServerProcess server;
    ScreenshotWorkspace() {
        server.start();
        server.admin("POST", "/agent-config",
                     {{"enabled", true},
                      {"intervalSeconds", 60},
                      {"jpegQuality", 80},
                      {"captureAllMonitors", true},
                      {"onlyWhileTimerRunning", true},
                      {"notificationEnabled", false},
                      {"blur", true}});
    }
    // The server's list `what` ("screenshots", "appUsage") once it holds `at_least` rows (the
    // first screenshot comes a minute into a run); what it holds when they did not come.
    Json uploaded(const std::string& what, std::size_t at_least = 1) {
        Json rows;
        eventually(
            [&] {
                rows = server.admin("GET", "/state?bodies=1").at(what);
                return rows.size() >= at_least;
            },
            std::chrono::seconds(150), std::chrono::seconds(1));
        return rows;
    }
};

// Checks an uploaded 1280x800 screenshot of a monitor whose middle a window of `rgb` fills below
// the desktop's bar (sway's title bar, GNOME's panel): of `monitor` (any name when empty), the
// colour in the middle, and blurred: the bar's edge is there, yet no step down the middle column
// is sharp (an unblurred edge steps by over 100; the blur's widest step here is about 15).
void expect_blurred_shot_of(const Json& shot, const std::string& monitor,
                            const std::array<int, 3>& rgb) {
    ASSERT_TRUE(shot.is_object());
    EXPECT_EQ(shot.value("blurred", false), true) << shot.dump().substr(0, 400);
    const std::string name = shot.at("metadata").value("monitorName", "");
    EXPECT_TRUE(monitor.empty() ? !name.empty() : name == monitor) << name;
    EXPECT_EQ(shot.value("widthPx", 0), 1280);
    EXPECT_EQ(shot.value("heightPx", 0), 800);
    gsize size = 0;
    guchar* bytes = g_base64_decode(shot.value("dataBase64", "").c_str(), &size);
    const auto jpeg = screenshot::testing::decode_jpeg({bytes, size});
    g_free(bytes);
    ASSERT_TRUE(jpeg.ok);
    ASSERT_EQ(jpeg.width, 1280u);
    ASSERT_EQ(jpeg.height, 800u);
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &jpeg.rgb[(std::size_t(y) * jpeg.width + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto distance = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    EXPECT_LT(distance(pixel(640, 400), rgb), 30) << "the window's colour in the middle";
    EXPECT_GT(distance(pixel(640, 0), rgb), 150) << "the bar at the top";
    int sharpest = 0;
    for (std::uint32_t y = 1; y < jpeg.height; ++y)
        sharpest = std::max(sharpest, distance(pixel(640, y), pixel(640, y - 1)));
    EXPECT_LT(sharpest, 60) << "a sharp step: not blurred";
}

// The workspace asks for blurred screenshots: the first one, a minute into the run, is taken
// through screencopy, blurred, and reaches the server with the window's colour in it.
TEST(E2eWayland, SwaySessionUploadsBlurredScreenshotsOfTheOutput) {
    testing::HeadlessCompositor sway;
    auto window = sway.open_window("org.test.Red", "Red Window", "#ff0000");
    join_sway(sway);

    ScreenshotWorkspace workspace;
    ASSERT_TRUE(store_token(workspace.server.token(), *make_secret_service_backend()).has_value());
    AgentHarness agent("wayland-screenshots", {}, [&](const std::filesystem::path& home) {
        write_settings(home, tracking_settings(workspace.server));
    });
    ASSERT_TRUE(agent.wait_for_page());
    ASSERT_TRUE(agent.invoke("cmd_start").ok);
    const Json shots = workspace.uploaded("screenshots");
    ASSERT_TRUE(agent.invoke("cmd_stop").ok);
    ASSERT_FALSE(shots.empty()) << agent.agent_log();
    expect_blurred_shot_of(shots.at(0), "HEADLESS-1", {255, 0, 0});
}

// A GNOME Shell session, where the agent's own extension serves the window, the input counts and
// the screenshots. The Shell has a session bus of its own: the test, the agent and a keyring
// join it; the agent's pages stay on the test's X display.
TEST(E2eWayland, GnomeSessionBooksTheWindowCountsInputAndUploadsBlurredScreenshots) {
    testing::HeadlessCompositor shell(testing::HeadlessCompositor::Kind::gnome_shell, {"1280x800"});
    shell.join_session();
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    auto keyring =
        shell.spawn({"sh", "-c",
                     "printf ci-password | exec gnome-keyring-daemon --foreground --unlock "
                     "--components=secrets"});
    // Ready once its login collection is there and unlocked: a token stored before that would
    // wait on a prompt to create it, which nobody answers.
    ASSERT_TRUE(eventually(
        [&] {
            return shell
                       .call_bus({"org.freedesktop.secrets",
                                  "/org/freedesktop/secrets/aliases/default",
                                  "org.freedesktop.DBus.Properties.Get",
                                  "org.freedesktop.Secret.Collection", "Locked"})
                       .find("<false>") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << shell.log();
    // Two windows of one colour, so that the screenshot shows it whichever has the focus.
    auto colour = shell.open_window("org.test.Colour", "Colour Window", "#d03020",
                                    testing::HeadlessCompositor::Fill::maximised);
    auto second = shell.open_window("org.test.Second", "Second Window", "#d03020",
                                    testing::HeadlessCompositor::Fill::maximised);

    ScreenshotWorkspace workspace;
    ASSERT_TRUE(store_token(workspace.server.token(), *make_secret_service_backend()).has_value());
    AgentHarness agent("gnome-screenshots", {}, [&](const std::filesystem::path& home) {
        write_settings(home, tracking_settings(workspace.server));
    });
    ASSERT_TRUE(agent.wait_for_page());

    // Both windows mapped before the focus goes to the first: the second one, mapped late,
    // would take it. The agent's window on the X display takes none from the Shell's.
    for (const char* title : {"Second Window", "Colour Window"}) {
        ASSERT_TRUE(eventually(
            [&] {
                shell.hide_overview();
                return shell.focus(title);
            },
            std::chrono::seconds(30)))
            << title << "\n"
            << shell.log();
    }
    ASSERT_TRUE(agent.invoke("cmd_start").ok);
    // An overview still closing gives the focus to the top window when it ends: the focus is
    // set again until the agent sees the first window.
    ASSERT_TRUE(eventually(
        [&] {
            const auto status = agent.invoke("cmd_status");
            if (status.ok && status.value.value("current_window", Json()) == "Colour Window")
                return true;
            shell.focus("Colour Window");
            return false;
        },
        std::chrono::seconds(60), std::chrono::seconds(1)))
        << agent.invoke("cmd_status").value.dump() << "\n"
        << shell.log();
    ASSERT_TRUE(wait_until_kept(agent.wait_for_sample("Colour Window")));
    ASSERT_TRUE(shell.inject_input(3, 4));
    // Changes of window close the segments and queue their application usage, with the counts
    // in whichever segment the listener's reading fell.
    ASSERT_TRUE(shell.focus("Second Window"));
    ASSERT_TRUE(wait_until_kept(agent.wait_for_sample("Second Window")));
    ASSERT_TRUE(shell.focus("Colour Window"));
    ASSERT_TRUE(agent.wait_for_sample("Colour Window"));
    const Json usage = workspace.uploaded("appUsage", 2);
    const Json shots = workspace.uploaded("screenshots");
    const auto status = agent.invoke("cmd_status");
    ASSERT_TRUE(agent.invoke("cmd_stop").ok);
    ASSERT_FALSE(shots.empty()) << agent.agent_log();
    ASSERT_TRUE(status.ok);
    EXPECT_FALSE(status.value.contains("capture_unavailable")) << status.value.dump();
    // Input and screenshots are chosen once a run wants them.
    const std::string log = agent.startup_log();
    for (const char* line :
         {" capture.window=gnome-shell-extension\n", " capture.input=gnome-shell-extension\n",
          " capture.screenshots=gnome-shell-extension\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;

    // Counts of the injected input, exactly: nothing else typed or moved in the Shell.
    int keys = 0, mouse = 0;
    for (const auto& row : usage) {
        keys += row.value("keystrokeCount", 0);
        mouse += row.value("mouseEventCount", 0);
    }
    EXPECT_EQ(std::pair(keys, mouse), std::pair(3, 4)) << usage.dump();
    const Json state = workspace.server.state();
    ASSERT_FALSE(state.at("timeEntries").empty()) << state.dump();
    EXPECT_EQ(state.at("timeEntries").at(0).value("description", ""),
              "org.test.Colour — Colour Window");
    expect_blurred_shot_of(shots.at(0), "", {0xd0, 0x30, 0x20});
}

}  // namespace
}  // namespace quorvin::e2e
