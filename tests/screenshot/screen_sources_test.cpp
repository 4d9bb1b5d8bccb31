#include "screenshot/screen_sources.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "screenshot/capture.hpp"
#include "screenshot/fake_capturer.hpp"
#include "support/manual_clock.hpp"

namespace quorvin::screenshot {
namespace {

using activity::CaptureNeed;
using activity::Desktop;
using activity::SessionKind;
using activity::SourceKind;
using ::testing::ElementsAre;
using enum activity::SourceKind;

// Window and idle from nowhere: these tests look at the screenshot chain only.
class NoDesktopSources final : public activity::SourceFactory {
  public:
    Result<std::unique_ptr<activity::WindowSource>> open_window(SourceKind) override {
        return fail("not offered");
    }
    Result<std::unique_ptr<activity::IdleSource>> open_idle(SourceKind) override {
        return fail("not offered");
    }
};

// Capture adapters whose answers the test scripts: each kind's monitors and images are a
// FakeCapturer of the test's; a kind opens when `opens` says so and fails once in `broken`.
struct Screens {
    std::map<SourceKind, bool> opens;
    std::set<SourceKind> broken;
    std::map<SourceKind, testing::FakeCapturer> facilities;
    std::vector<SourceKind> captures;  // the kind of every grab, in order
};

class ScriptedScreen final : public ScreenCapturer {
  public:
    ScriptedScreen(Screens& screens, SourceKind kind) : screens_(screens), kind_(kind) {}
    Result<std::vector<Monitor>> list_monitors() override {
        if (screens_.broken.contains(kind_))
            return fail("compositor restarted");
        return screens_.facilities[kind_].list_monitors();
    }
    Result<RgbaImage> capture(const Monitor& monitor) override {
        auto image = screens_.facilities[kind_].capture(monitor);
        if (screens_.broken.contains(kind_))
            return fail("permission withdrawn");
        screens_.captures.push_back(kind_);
        return image;
    }

  private:
    Screens& screens_;
    SourceKind kind_;
};

class ScriptedScreenFactory final : public ScreenCapturerFactory {
  public:
    explicit ScriptedScreenFactory(Screens& screens) : screens_(screens) {}
    Result<std::unique_ptr<ScreenCapturer>> open_screen(SourceKind kind) override {
        if (!screens_.opens[kind])
            return fail("not offered");
        return std::make_unique<ScriptedScreen>(screens_, kind);
    }

  private:
    Screens& screens_;
};

class ScreenSourcesTest : public ::testing::Test {
  protected:
    activity::DesktopCapture make(Desktop desktop, SessionKind kind = SessionKind::wayland) {
        return activity::DesktopCapture(
            {kind, desktop}, desktop_sources,
            [this](std::string_view line) { lines.emplace_back(line); }, clock,
            [this](const activity::DesktopSession& session, const activity::ChoiceLog& log) {
                return std::make_shared<ScreenSourceChain>(
                    session, std::make_shared<ScriptedScreenFactory>(screens), log);
            });
    }
    std::vector<std::string> screenshot_lines() const {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            if (line.starts_with("capture.screenshots="))
                out.push_back(line);
        }
        return out;
    }
    // One pass over every monitor, as the screenshot loop takes it.
    Result<std::vector<MonitorCapture>> pass(activity::DesktopCapture& capture) {
        return capture_all_monitors(capture.screens()->capturer(), clock, 80, false);
    }

    Screens screens;
    NoDesktopSources desktop_sources;
    quorvin::testing::ManualClock clock;
    std::vector<std::string> lines;
};

TEST_F(ScreenSourcesTest, ChoiceFollowsTheDesktopAndIsLoggedAfterTheOtherNeeds) {
    struct Case {
        const char* name;
        activity::DesktopSession session;
        std::map<SourceKind, bool> opens;
        const char* line;
    };
    const Case cases[] = {
        {"X11 as before",
         {SessionKind::x11, Desktop::gnome},
         {{x11, true}},
         "capture.screenshots=x11"},
        {"sway",
         {SessionKind::wayland, Desktop::wlroots},
         {{wlr_screencopy, true}, {desktop_portal, true}},
         "capture.screenshots=wlr-screencopy"},
        {"Plasma without the entry's permission",
         {SessionKind::wayland, Desktop::kde},
         {{desktop_portal, true}},
         "capture.screenshots=desktop-portal (kwin-screenshot: not offered)"},
        {"GNOME, nothing allowed",
         {SessionKind::wayland, Desktop::gnome},
         {},
         "capture.screenshots=none (gnome-shell-extension: not offered; desktop-portal: not "
         "offered)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        screens.opens = c.opens;
        auto capture = make(c.session.desktop, c.session.kind);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines.back(), c.line);
        const bool none = std::string_view(c.line).find("=none") != std::string_view::npos;
        EXPECT_EQ(capture.screenshots_available(), !none);
        if (c.session.kind == SessionKind::wayland) {
            EXPECT_EQ(capture.capture_gaps().screenshots, none);
        }
    }
}

TEST_F(ScreenSourcesTest, SourceFailingAtRunTimeIsLoggedOnceAndTheNextServesTheSamePass) {
    screens.opens = {{wlr_screencopy, true}, {desktop_portal, true}};
    screens.facilities[wlr_screencopy].add("HEADLESS-1", true).add("HEADLESS-2", false);
    screens.facilities[desktop_portal].add("HEADLESS-1", true);
    auto capture = make(Desktop::wlroots);
    ASSERT_TRUE(pass(capture));
    EXPECT_THAT(screens.captures, ElementsAre(wlr_screencopy, wlr_screencopy));

    // Listed by screencopy, grabbed by the portal: the monitor it also knows is taken, the
    // other is left out of this pass only.
    screens.captures.clear();
    screens.facilities[wlr_screencopy].on_capture = [&] { screens.broken = {wlr_screencopy}; };
    auto shots = pass(capture);
    ASSERT_TRUE(shots) << shots.error().chain();
    ASSERT_EQ(shots->size(), 1u);
    EXPECT_EQ(shots->front().monitor_name, "HEADLESS-1");
    EXPECT_THAT(screens.captures, ElementsAre(desktop_portal));
    ASSERT_TRUE(pass(capture));
    EXPECT_THAT(screenshot_lines(),
                ElementsAre("capture.screenshots=wlr-screencopy",
                            "capture.screenshots=desktop-portal (wlr-screencopy failed: "
                            "permission withdrawn)"));
    EXPECT_FALSE(capture.capture_gaps().screenshots);

    // The last one failing: screenshots become a gap, said once; window and idle go on.
    screens.broken.insert(desktop_portal);
    EXPECT_FALSE(pass(capture));
    EXPECT_FALSE(pass(capture));
    EXPECT_EQ(screenshot_lines().back(),
              "capture.screenshots=none (desktop-portal failed: compositor restarted)");
    EXPECT_EQ(screenshot_lines().size(), 3u);
    EXPECT_TRUE(capture.capture_gaps().screenshots);
    EXPECT_FALSE(capture.screenshots_available());
    EXPECT_EQ(
        capture.sampler()->capture_gaps(),
        (activity::CaptureGaps{.window = true, .idle = true, .input = true, .screenshots = true}));

    // Answering again: a run's start tries the sources at once and the best one takes over.
    screens.broken.clear();
    screens.facilities[wlr_screencopy].on_capture = nullptr;
    EXPECT_EQ(capture.screens()->retry(), wlr_screencopy);
    EXPECT_EQ(screenshot_lines().back(), "capture.screenshots=wlr-screencopy");
    EXPECT_FALSE(capture.capture_gaps().screenshots);
    EXPECT_TRUE(pass(capture));
}

}  // namespace
}  // namespace quorvin::screenshot
