// The real agent in a sway session: its windows stay on the test's X display, while the desktop
// it samples is a headless sway with two GTK windows. What reaches the dev server is what had
// the focus; what the session cannot show (input counts) is said, not guessed.
#include <glib.h>
#include <gtest/gtest.h>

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

// The workspace asks for blurred screenshots: the first one, a minute into the run, is taken
// through screencopy, blurred, and reaches the server with the window's colour in it.
TEST(E2eWayland, SwaySessionUploadsBlurredScreenshotsOfTheOutput) {
    testing::HeadlessCompositor sway;
    auto window = sway.open_window("org.test.Red", "Red Window", "#ff0000");
    join_sway(sway);

    testing::DevServerProcess server;
    server.start();
    server.admin("POST", "/agent-config",
                 {{"enabled", true},
                  {"intervalSeconds", 60},
                  {"jpegQuality", 80},
                  {"captureAllMonitors", true},
                  {"onlyWhileTimerRunning", true},
                  {"notificationEnabled", false},
                  {"blur", true}});
    ASSERT_TRUE(store_token(server.token(), *make_secret_service_backend()).has_value());
    AgentHarness agent("wayland-screenshots", {}, [&](const std::filesystem::path& home) {
        write_settings(home, tracking_settings(server));
    });
    ASSERT_TRUE(agent.wait_for_page());
    ASSERT_TRUE(agent.invoke("cmd_start").ok);
    Json shots;
    ASSERT_TRUE(eventually(
        [&] {
            shots = server.admin("GET", "/state?bodies=1").at("screenshots");
            return !shots.empty();
        },
        std::chrono::seconds(150), std::chrono::seconds(1)))
        << agent.agent_log();
    ASSERT_TRUE(agent.invoke("cmd_stop").ok);

    const Json& shot = shots.at(0);
    EXPECT_EQ(shot.value("blurred", false), true) << shot.dump().substr(0, 400);
    EXPECT_EQ(shot.at("metadata").value("monitorName", ""), "HEADLESS-1");
    EXPECT_EQ(shot.value("widthPx", 0), 1280);
    EXPECT_EQ(shot.value("heightPx", 0), 800);
    gsize size = 0;
    guchar* bytes = g_base64_decode(shot.value("dataBase64", "").c_str(), &size);
    const auto jpeg = screenshot::testing::decode_jpeg({bytes, size});
    g_free(bytes);
    ASSERT_TRUE(jpeg.ok);
    ASSERT_EQ(jpeg.width, 1280u);
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &jpeg.rgb[(std::size_t(y) * jpeg.width + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The window's red in the middle; just below the title bar the blur has mixed in its colour.
    const auto middle = pixel(640, 400), below_title = pixel(640, 30);
    EXPECT_GT(middle[0], 240);
    EXPECT_LT(middle[1] + middle[2], 30);
    EXPECT_LT(below_title[0], 220) << "blurred";
}

}  // namespace
}  // namespace quorvin::e2e
