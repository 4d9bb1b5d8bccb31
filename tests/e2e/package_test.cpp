// The program as a user starts it after installing the package: tools/test-package runs this
// with QUORVIN_AGENT_BINARY=/usr/bin/quorvin-desktop-agent (this build's program otherwise).
// Its screenshot of the tracker tab is the one the README shows (docs/tracker-tab.png).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/agent_harness.hpp"
#include "e2e/page.hpp"
#include "settings/settings.hpp"
#include "support/devserver.hpp"

namespace quorvin::e2e {
namespace {

TEST(E2ePackage, InstalledProgramShowsTheTrackerTab) {
    testing::DevServerProcess server;
    const auto paired = paired_with(server);
    AgentHarness agent("package-tracker-tab", {}, [&](const std::filesystem::path& home) {
        paired(home);
        const auto file = home / ".config/desktop-agent/settings.json";
        auto settings = load_settings_file(file);
        ASSERT_TRUE(settings.has_value());
        settings->language = "en";
        write_settings(home, *settings);
    });
    ASSERT_TRUE(agent.wait_for_page());
    EXPECT_NE(read_text(fmt::format("/proc/{}/cmdline", agent.agent_pid())).find(agent_program()),
              std::string::npos);

    EXPECT_EQ(wait_text(agent, by_id("org-line") + " .org-name", "Demo Organization"),
              "Demo Organization");
    ASSERT_TRUE(wait_present(agent, by_id("status-card")));
    EXPECT_EQ(text_at(agent, by_id("status-title")), "Stopped");
    const std::string options = by_id("project-select") + " option";
    EXPECT_TRUE(agent.wait_until(
        fmt::format("return document.querySelectorAll({}).length === 4;", Json(options).dump())));
    agent.screenshot("tracker-tab");
}

}  // namespace
}  // namespace quorvin::e2e
