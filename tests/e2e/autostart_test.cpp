// Start at login from the settings tab of the real page: the switch writes the session's
// autostart entry for the program that runs, and the next start reads it back.
// Screenshots: <build>/e2e-screenshots/autostart-*/.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/version.hpp"
#include "e2e/agent_harness.hpp"
#include "e2e/page.hpp"
#include "settings/settings.hpp"

namespace quorvin::e2e {
namespace {

namespace fs = std::filesystem;

fs::path entry_in(const fs::path& home) {
    return home / ".config/autostart" / fmt::format("{}.desktop", app_identifier);
}

bool mirrored(const fs::path& home) {
    const auto settings = load_settings_file(home / ".config/desktop-agent/settings.json");
    return settings && settings->autostart;
}

// Waits for the settings tab's switch to show `checked`, ready to use.
::testing::AssertionResult switch_reads(AgentHarness& agent, bool checked) {
    const std::string css = by_id("autostart-checkbox");
    if (agent.wait_until(fmt::format("const e = document.querySelector({});"
                                     " return !!e && !e.disabled && e.checked === {};",
                                     Json(css).dump(), checked)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "switch: "
                                         << agent.driver().execute(fmt::format(
                                                "const e = document.querySelector({}); return e && "
                                                "[e.checked, e.disabled];",
                                                Json(css).dump()));
}

TEST(E2eAutostart, SwitchWritesTheLoginEntryAndTheStateSurvivesARestart) {
    testing::TempDir kept;
    {
        AgentHarness agent("autostart-on");
        ASSERT_TRUE(agent.wait_for_page());
        EXPECT_NE(agent.startup_log().find("autostart.off"), std::string::npos);
        click(agent, by_id("tab-settings"));
        ASSERT_TRUE(switch_reads(agent, false));
        EXPECT_EQ(text_at(agent, by_id("autostart-hint")),
                  "Quorvin s'ouvre dans la zone de notification à l'ouverture de votre session. "
                  "Le suivi ne démarre pas tant que vous ne le lancez pas.");
        record_toasts(agent);
        click(agent, by_id("autostart-checkbox"));
        EXPECT_TRUE(toast_shown(agent, "ok", "Quorvin se lancera à l'ouverture de session."));
        ASSERT_TRUE(switch_reads(agent, true));
        agent.screenshot("switched-on");

        // The entry starts this very program, hidden in the tray.
        const std::string entry = read_text(entry_in(agent.home()));
        EXPECT_NE(entry.find(fmt::format("\nExec={} --minimised\n", agent_program())),
                  std::string::npos)
            << entry;
        EXPECT_NE(entry.find("\nX-GNOME-Autostart-Delay="), std::string::npos) << entry;
        EXPECT_TRUE(mirrored(agent.home()));
        agent.stop_agent();
        fs::copy(agent.home() / ".config", kept / ".config", fs::copy_options::recursive);
    }

    // The next start (the same configuration) reads it back; switching off removes the entry.
    AgentHarness agent("autostart-restart", {}, [&](const fs::path& home) {
        fs::copy(kept / ".config", home / ".config", fs::copy_options::recursive);
    });
    ASSERT_TRUE(agent.wait_for_page());
    EXPECT_NE(agent.startup_log().find("autostart.on"), std::string::npos) << agent.startup_log();
    click(agent, by_id("tab-settings"));
    ASSERT_TRUE(switch_reads(agent, true));
    record_toasts(agent);
    click(agent, by_id("autostart-checkbox"));
    EXPECT_TRUE(toast_shown(agent, "ok", "Quorvin ne se lancera plus à l'ouverture de session."));
    ASSERT_TRUE(switch_reads(agent, false));
    EXPECT_FALSE(fs::exists(entry_in(agent.home())));
    EXPECT_FALSE(mirrored(agent.home()));
    agent.screenshot("switched-off");
}

}  // namespace
}  // namespace quorvin::e2e
