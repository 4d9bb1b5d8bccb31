// The real agent in a sway session: its windows stay on the test's X display, while the desktop
// it samples is a headless sway with two GTK windows. What reaches the dev server is what had
// the focus; what the session cannot show (input counts) is said, not guessed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/agent_harness.hpp"
#include "support/devserver.hpp"
#include "support/headless_compositor.hpp"
#include "token_store/token_store.hpp"

namespace quorvin::e2e {
namespace {

using testing::eventually;

TEST(E2eWayland, SwaySessionBooksTheFocusedWindowsAndSaysWhatItCannotSee) {
    testing::HeadlessCompositor sway;
    auto alpha = sway.open_window("org.test.Alpha", "Alpha Window");
    auto beta = sway.open_window("org.test.Beta", "Beta Window");
    // Inherited by the driver and the agent: a Wayland session of sway, the pages on X11.
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "sway", 1);
    ::setenv("WAYLAND_DISPLAY", sway.socket().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);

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

}  // namespace
}  // namespace quorvin::e2e
