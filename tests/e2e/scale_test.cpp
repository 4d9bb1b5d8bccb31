// The main window at a scale of 2 and with text scaled by 1.5: the page at the window's default
// size shows everything, nothing runs past its right edge, and it is drawn at the scale's pixel
// density. Screenshots: <build>/e2e-screenshots/scale-*/.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/scoped_env.hpp"
#include "e2e/agent_harness.hpp"
#include "e2e/page.hpp"
#include "support/devserver.hpp"

namespace quorvin::e2e {
namespace {

struct Scale {
    const char* name;
    const char* variable;
    const char* value;
    double pixel_ratio;
    int css_width;  // the default window's 380 pixels in the page's own: text scaling zooms it
};

class E2eScale : public ::testing::TestWithParam<Scale> {};

// Elements (by test id) whose box runs past the page's left or right edge, or that hide part of
// their own content.
Json cut_off(AgentHarness& agent) {
    return agent.driver().execute(R"js(
        const width = document.documentElement.clientWidth;
        const cut = [];
        for (const e of document.querySelectorAll('[data-testid]')) {
          const r = e.getBoundingClientRect();
          // Shown to screen readers only (.sr-only), hidden on purpose.
          if (r.width <= 1 || getComputedStyle(e).visibility === 'hidden') continue;
          if (r.left < -0.5 || r.right > width + 0.5 || e.scrollWidth > e.clientWidth + 1 &&
              getComputedStyle(e).overflowX === 'hidden' && !e.title)
            cut.push(e.dataset.testid);
        }
        if (document.documentElement.scrollWidth > width) cut.push('(the page scrolls sideways)');
        return cut;)js");
}

TEST_P(E2eScale, TheTrackerAndSettingsFitTheDefaultWindow) {
    const Scale& scale = GetParam();
    ScopedEnv env(scale.variable, std::string(scale.value));
    testing::DevServerProcess server;
    server.start();
    AgentHarness agent(std::string("scale-") + scale.name, {}, paired_with(server));
    ASSERT_TRUE(agent.wait_for_page());
    ASSERT_TRUE(agent.wait_until(fmt::format(
        "return document.querySelectorAll('{} option').length > 1;", by_id("project-select"))));
    EXPECT_EQ(agent.driver().execute("return window.devicePixelRatio;"), scale.pixel_ratio);
    // The window's default size, in the page's own pixels.
    EXPECT_EQ(agent.driver().execute("return window.innerWidth;"), scale.css_width);
    EXPECT_EQ(cut_off(agent), Json::array());
    agent.screenshot("tracker");

    // Pressed by a script: the driver's pointer misses under the text scaling's zoom.
    agent.driver().execute(
        fmt::format("document.querySelector('{}').click();", by_id("menu-button")));
    ASSERT_TRUE(wait_present(agent, by_id("menu")));
    EXPECT_EQ(cut_off(agent), Json::array());
    agent.screenshot("menu");
    press(agent, keys::escape);

    agent.driver().execute(
        fmt::format("document.querySelector('{}').click();", by_id("tab-settings")));
    ASSERT_TRUE(wait_present(agent, by_id("settings-tab")));
    EXPECT_EQ(cut_off(agent), Json::array());
    agent.screenshot("settings");
}

INSTANTIATE_TEST_SUITE_P(Scales, E2eScale,
                         ::testing::Values(Scale{"2", "GDK_SCALE", "2", 2.0, 380},
                                           Scale{"text-1.5", "GDK_DPI_SCALE", "1.5", 1.0, 253}),
                         [](const auto& info) {
                             return info.param.name[0] == '2' ? std::string("Two")
                                                              : std::string("TextOneAndAHalf");
                         });

}  // namespace
}  // namespace quorvin::e2e
