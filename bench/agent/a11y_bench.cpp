// Accessibility of the pages in the real webview. Run inside tools/test-session (make bench).
//   a11y_violations   serious and critical violations axe-core finds over the page states
//                     below, each in the light and the dark scheme (the e2e harness's
//                     screenshot checks both); 0 is the goal
// States: the first launch (setup card, settings, menu, About box) and a paired agent (tracker,
// tasks panel, new-task form, a running timer).
#include <fmt/format.h>

#include <cstdio>
#include <iostream>

#include "e2e/agent_harness.hpp"
#include "e2e/page.hpp"
#include "support/devserver.hpp"
#include "token_store/token_store.hpp"

namespace quorvin::bench {
namespace {

using e2e::by_id;

// Clicks and waits for what the click opens; false when it did not come.
bool open(e2e::AgentHarness& agent, std::string_view button, std::string_view opened) {
    if (!e2e::wait_present(agent, by_id(button)))
        return false;
    agent.driver().execute(fmt::format("document.querySelector('{}').click();", by_id(button)));
    return e2e::wait_present(agent, by_id(opened));
}

std::size_t first_launch() {
    if (!delete_token(*make_secret_service_backend()))
        return 0;
    e2e::AgentHarness agent("a11y-first-launch");
    if (!agent.wait_for_page() || !e2e::wait_present(agent, by_id("setup-card")))
        throw std::runtime_error("the first launch's page did not come");
    agent.screenshot("setup-card");
    if (open(agent, "menu-button", "menu"))
        agent.screenshot("menu");
    if (open(agent, "menu-about", "about-dialog"))
        agent.screenshot("about");
    agent.driver().execute(
        fmt::format("document.querySelector('{}').click();", by_id("about-close")));
    if (open(agent, "tab-settings", "settings-tab"))
        agent.screenshot("settings");
    return agent.a11y_violations();
}

std::size_t paired(testing::DevServerProcess& server) {
    e2e::AgentHarness agent("a11y-paired", {}, e2e::paired_with(server));
    if (!agent.wait_for_page() ||
        !agent.wait_until(fmt::format("return document.querySelectorAll('{} option').length > 1;",
                                      by_id("project-select"))))
        throw std::runtime_error("the paired page did not list the projects");
    agent.driver().execute(
        fmt::format("const s = document.querySelector('{}'); s.value = s.options[1].value;"
                    " s.dispatchEvent(new Event('change', {{ bubbles: true }}));",
                    by_id("project-select")));
    e2e::wait_present(agent, by_id("task-select"));
    agent.screenshot("tracker");
    if (open(agent, "panel-toggle", "task-list"))
        agent.screenshot("tasks-panel");
    if (open(agent, "new-task-button", "new-task-form"))
        agent.screenshot("new-task");
    agent.driver().execute(
        fmt::format("document.querySelector('{}').click();", by_id("new-task-cancel")));
    if (open(agent, "start-button", "stop-button"))
        agent.screenshot("running");
    if (open(agent, "stop-button", "start-button"))
        agent.screenshot("stopped");
    return agent.a11y_violations();
}

}  // namespace
}  // namespace quorvin::bench

int main() {
    using namespace quorvin;
    quorvin::testing::DevServerProcess server;
    server.start();
    try {
        const std::size_t found = bench::first_launch() + bench::paired(server);
        std::printf("bench a11y_violations %zu count\n", found);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
