#include <gtest/gtest.h>

#include "agent/fakes.hpp"
#include "agent/setup.hpp"
#include "agent/single_instance.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

using Lines = std::vector<std::string>;

TEST(SingleInstance, NamesDerivedFromTheIdentifier) {
    EXPECT_EQ(single_instance_bus_name(), "com.quorvin.desktop-agent.SingleInstance");
    EXPECT_EQ(single_instance_object_path(single_instance_bus_name()),
              "/com/quorvin/desktop_agent/SingleInstance");
}

TEST(SingleInstance, HandOffShowsAndHidesAgainWhenMinimised) {
    testing::FakeAppHandle app;
    on_second_launch(app, {"/usr/bin/quorvin"});
    EXPECT_EQ(app.journal.entries(), (Lines{"main.show", "main.focus"}));
    EXPECT_TRUE(app.main.visible);
    on_second_launch(app, {"/usr/bin/quorvin", "--minimised"});
    EXPECT_FALSE(app.main.visible);
    // Only the exact word counts.
    on_second_launch(app, {"/usr/bin/quorvin", "--minimised=1", "--Minimised"});
    EXPECT_TRUE(app.main.visible);
    app.has_main = false;
    on_second_launch(app, {"/usr/bin/quorvin", "--minimised"});
}

class SetupTest : public ::testing::Test {
  protected:
    SetupHook hook(std::vector<std::string> args) {
        return SetupHook{
            .app = app,
            .tray = tray,
            .args = std::move(args),
            .install_screenshot_notifier = [this] { lines.push_back("<notifier installed>"); },
            .read_autostart = [this]() -> Result<std::string> {
                if (autostart_error)
                    return fail(*autostart_error);
                return std::string("unsupported");
            },
            .mirror_autostart = [this](std::string_view s) { mirrored.emplace_back(s); },
            .spawn_background_sync = [this] { lines.push_back("<sync spawned>"); },
            .startup_line = [this](std::string_view line) { lines.emplace_back(line); },
        };
    }

    testing::TempHome home;
    testing::FakeAppHandle app;
    testing::FakeTrayHost host;
    WorkerPool pool{1};
    Tray tray{host, app, pool, TrayActions{}, [] { return std::string("fr"); }};
    Lines lines;
    Lines mirrored;
    std::optional<std::string> autostart_error;
};

TEST_F(SetupTest, NormalStartShowsTheWindowAndBuildsTheTray) {
    run_setup(hook({}));
    EXPECT_EQ(lines,
              (Lines{"plugins.ready", "setup.begin", "<notifier installed>",
                     "screenshot_notifier.ready", "autostart.unsupported", "window.ready",
                     "tray.ready", "background_sync.spawn", "<sync spawned>", "setup.done"}));
    EXPECT_EQ(mirrored, Lines{"unsupported"});
    EXPECT_EQ(app.journal.entries(), (Lines{"main.show", "main.focus"}));
    EXPECT_TRUE(host.created);
}

TEST_F(SetupTest, MinimisedStartShowsNothing) {
    run_setup(hook({"--minimised"}));
    EXPECT_EQ(lines[5], "window.skipped:--minimised");
    EXPECT_EQ(lines[6], "tray.ready");
    EXPECT_TRUE(app.journal.entries().empty());
}

TEST_F(SetupTest, TrayFailureShowsTheWindowEvenWhenMinimised) {
    host.create_error = "no StatusNotifier host";
    run_setup(hook({"--minimised"}));
    EXPECT_EQ(lines[5], "window.skipped:--minimised");
    EXPECT_EQ(lines[6], "tray.failed: no StatusNotifier host");
    EXPECT_EQ(lines[7], "background_sync.spawn");
    EXPECT_EQ(lines.back(), "setup.done");
    EXPECT_EQ(app.journal.entries(), (Lines{"main.show", "main.focus"}));
}

TEST_F(SetupTest, FailuresOfTheStepsAreLoggedAndSetupGoesOn) {
    autostart_error = "autostart.registry";
    host.icon = false;
    app.main.show_error = "window is gone";
    run_setup(hook({}));
    EXPECT_EQ(lines,
              (Lines{"plugins.ready", "setup.begin", "<notifier installed>",
                     "screenshot_notifier.ready", "autostart.read_failed:autostart.registry",
                     "window.show.failed: window is gone", "tray.icon.missing.skipped",
                     "tray.ready", "background_sync.spawn", "<sync spawned>", "setup.done"}));
    EXPECT_TRUE(mirrored.empty());
    EXPECT_EQ(app.journal.entries(), Lines{"main.show"});  // no focus after a failed show

    lines.clear();
    app.has_main = false;
    run_setup(hook({}));
    EXPECT_EQ(lines[5], "window.missing:main");
}

}  // namespace
}  // namespace quorvin
