// A whole day with the keyboard only, in the real webview: pairing with a pasted connection
// code, a project and a task, start, stop, the menu, and a setting changed. Every state is pictured
// and checked in both colour schemes (the harness). Screenshots:
// <build>/e2e-screenshots/keyboard-*/.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/agent_harness.hpp"
#include "e2e/page.hpp"
#include "settings/settings.hpp"
#include "support/devserver.hpp"
#include "token_store/token_store.hpp"

namespace quorvin::e2e {
namespace {

using namespace std::chrono_literals;

// The focused element shows its focus ring (:focus-visible, an outline drawn).
bool ring_shown(AgentHarness& agent) {
    return agent.driver().execute(
               "const e = document.activeElement;"
               " return !!e && e !== document.body && e.matches(':focus-visible') &&"
               " getComputedStyle(e).outlineStyle !== 'none';") == true;
}

Json value_of(AgentHarness& agent, std::string_view id) {
    return agent.driver().execute(
        fmt::format("return document.querySelector('{}').value;", by_id(id)));
}

TEST(E2eKeyboard, AWholeDayWithTheKeyboardOnly) {
    testing::DevServerProcess server;
    server.start();
    ASSERT_TRUE(delete_token(*make_secret_service_backend()).has_value());
    // Nobody types on the test display (the driver's keys go to the page, not through the X
    // server): its idle counter is how long the display has run, and past the default threshold
    // every sample would read idle and book nothing.
    AgentHarness agent("keyboard-day", {}, [](const std::filesystem::path& home) {
        AgentSettings settings = default_settings();
        settings.idle_threshold_seconds = 86400;
        write_settings(home, settings);
    });
    ASSERT_TRUE(agent.wait_for_page());
    ASSERT_TRUE(wait_present(agent, by_id("setup-card")));
    record_toasts(agent);
    // Switching to its window gives the page the keyboard, as a click on the window does on a
    // desktop (the test display has no window manager): focus rings show only there.
    agent.driver().switch_to_window(agent.driver().window_handle());

    // Pairing: to the settings tab with the arrows, the code typed into its field, Enter.
    ASSERT_TRUE(tab_to(agent, "tab-tracker"));
    EXPECT_TRUE(agent.wait_until("return document.hasFocus();", 5s));
    EXPECT_TRUE(ring_shown(agent)) << focused_id(agent);
    press(agent, keys::right);
    ASSERT_TRUE(wait_present(agent, by_id("settings-tab")));
    EXPECT_EQ(focused_id(agent), "tab-settings");
    ASSERT_TRUE(tab_to(agent, "connection-code"));
    type_here(agent, server.connection_code().dump());
    agent.screenshot("code-typed");
    ASSERT_TRUE(tab_to(agent, "import-code"));
    press(agent, keys::enter);
    EXPECT_TRUE(toast_shown(agent, "ok", "Connexion de l'agent importée"));
    EXPECT_EQ(value_of(agent, "workspace-id"), server.workspace_id());

    // Back to the tracker: the project and the task with the arrow keys.
    ASSERT_TRUE(tab_to(agent, "tab-settings", true));
    press(agent, keys::left);
    ASSERT_TRUE(wait_present(agent, by_id("status-card")));
    ASSERT_TRUE(agent.wait_until(fmt::format(
        "return document.querySelectorAll('{} option').length === 4;", by_id("project-select"))));
    ASSERT_TRUE(tab_to(agent, "project-select"));
    press(agent, keys::down);
    ASSERT_TRUE(agent.wait_until(
        fmt::format("const s = document.querySelector('{}'); return s.value !== '';",
                    by_id("project-select"))));
    EXPECT_EQ(text_at(agent, by_id("project-select") + " option:checked"), "Website redesign");
    ASSERT_TRUE(wait_present(agent, by_id("task-select")));
    ASSERT_TRUE(tab_to(agent, "task-select"));
    EXPECT_TRUE(ring_shown(agent));
    press(agent, keys::down);
    EXPECT_EQ(text_at(agent, by_id("task-select") + " option:checked"), "Wireframes");
    agent.screenshot("chosen");

    // Start with Enter, stop with Space; the focus stays on the control that takes over.
    ASSERT_TRUE(tab_to(agent, "start-button"));
    press(agent, keys::enter);
    EXPECT_EQ(wait_text(agent, by_id("announcer"), "Suivi démarré"), "Suivi démarré");
    ASSERT_TRUE(wait_present(agent, by_id("stop-button")));
    EXPECT_TRUE(agent.wait_until(
        fmt::format("return document.activeElement === document.querySelector('{}');",
                    by_id("stop-button")),
        5s))
        << focused_id(agent);
    agent.screenshot("running");
    // Long enough for the segment to be booked.
    ASSERT_TRUE(wait_until_kept(agent.wait_for_next_sample()));
    press(agent, keys::space);
    EXPECT_EQ(wait_text(agent, by_id("announcer"), "Suivi arrêté"), "Suivi arrêté");
    ASSERT_TRUE(wait_present(agent, by_id("start-button")));
    EXPECT_EQ(focused_id(agent), "start-button");

    // The menu: Enter opens it on its first item, the arrows move, Escape gives the focus back.
    ASSERT_TRUE(tab_to(agent, "menu-button"));
    press(agent, keys::enter);
    ASSERT_TRUE(wait_present(agent, by_id("menu")));
    EXPECT_EQ(focused_id(agent), "menu-start");
    press(agent, keys::up);
    EXPECT_EQ(focused_id(agent), "menu-quit");
    EXPECT_TRUE(ring_shown(agent));
    agent.screenshot("menu");
    press(agent, keys::escape);
    ASSERT_TRUE(wait_absent(agent, by_id("menu")));
    EXPECT_EQ(focused_id(agent), "menu-button");

    // A setting: the language, chosen with Space on its button.
    ASSERT_TRUE(tab_to(agent, "tab-tracker", true));
    press(agent, keys::right);
    ASSERT_TRUE(wait_present(agent, by_id("settings-tab")));
    ASSERT_TRUE(tab_to(agent, "lang-en"));
    press(agent, keys::space);
    EXPECT_EQ(wait_text(agent, by_id("tab-settings"), "Settings"), "Settings");
    EXPECT_TRUE(eventually([&] {
        const Invoked settings = agent.invoke("cmd_get_settings");
        return settings.ok && settings.value.value("language", "") == "en";
    }));
    agent.screenshot("language-changed");

    // The run reached the server.
    EXPECT_TRUE(eventually([&] { return !server.state().at("timeEntries").empty(); }, 30s));
    EXPECT_EQ(agent.a11y_violations(), 0u);
}

}  // namespace
}  // namespace quorvin::e2e
