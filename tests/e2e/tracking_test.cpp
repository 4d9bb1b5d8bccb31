// A user's first session: pairing with the dev server, a project, tracking across two
// applications, and what reached the server. Screenshots: <build>/e2e-screenshots/tracking/.
#include <gtest/gtest.h>

#include "e2e/agent_harness.hpp"
#include "e2e/x_windows.hpp"
#include "settings/settings.hpp"
#include "support/devserver.hpp"
#include "support/notification_recorder.hpp"

namespace quorvin::e2e {
namespace {

TEST(E2eTracking, PairPickProjectTrackTwoWindowsStop) {
    testing::DevServerProcess server;
    server.start();
    testing::NotificationRecorder notifications;
    ASSERT_TRUE(notifications.serving());
    // The shortest sampling period, so that segments of more than 5 s come quickly.
    AgentHarness agent("tracking", {}, [](const std::filesystem::path& home) {
        AgentSettings settings = default_settings();
        settings.capture_interval_seconds = 2;
        // Nobody types on the test display: its idle counter runs from the start of the session.
        settings.idle_threshold_seconds = 86400;
        write_settings(home, settings);
    });
    ASSERT_TRUE(agent.wait_for_page());
    agent.screenshot("not-paired");

    const auto paired =
        agent.invoke("cmd_import_connection_code", {{"code", server.connection_code().dump()}});
    ASSERT_TRUE(paired.ok) << paired.error;
    const auto projects = agent.invoke("cmd_list_projects");
    ASSERT_TRUE(projects.ok) << projects.error;
    std::string project;
    for (const auto& p : projects.value) {
        if (p.value("name", "") == "Website redesign")
            project = p.value("id", "");
    }
    ASSERT_FALSE(project.empty()) << projects.value.dump();
    ASSERT_TRUE(agent
                    .invoke("cmd_set_assignment", {{"projectId", project},
                                                   {"taskId", nullptr},
                                                   {"description", nullptr},
                                                   {"billable", true}})
                    .ok);
    agent.driver().execute("location.reload();");
    ASSERT_TRUE(agent.wait_for_page());
    agent.screenshot("paired");

    XWindows x;
    const Window editor = x.create_window("report.txt — Editor", "editor");
    const Window browser = x.create_window("Quarterly plan — Browser", "browser");
    x.set_active(editor);
    const auto started = agent.invoke("cmd_start");
    ASSERT_TRUE(started.ok) << started.error;
    const auto shown = notifications.wait_for(1);
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Tâche démarrée");
    // Each segment is booked only past 5 s, counted from the sample that opened it.
    ASSERT_TRUE(wait_until_kept(agent.wait_for_sample("report.txt — Editor")));
    agent.screenshot("tracking-editor");
    x.set_active(browser);
    ASSERT_TRUE(wait_until_kept(agent.wait_for_sample("Quarterly plan — Browser")));
    const auto status = agent.invoke("cmd_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value.value("running", false), true) << status.value.dump();
    agent.screenshot("tracking-browser");

    ASSERT_TRUE(agent.invoke("cmd_stop").ok);
    EXPECT_EQ(notifications.wait_for(2).back().summary, "Tâche arrêtée");
    agent.screenshot("stopped");

    // The stop's final pass uploaded both segments, booked to the project, named after the
    // application and the window.
    std::vector<std::string> descriptions;
    const Json state = server.state();
    for (const auto& entry : state.at("timeEntries")) {
        EXPECT_EQ(entry.value("projectId", ""), project) << entry.dump();
        EXPECT_EQ(entry.value("billable", false), true) << entry.dump();
        descriptions.push_back(entry.value("description", ""));
    }
    EXPECT_EQ(descriptions, (std::vector<std::string>{"editor — report.txt — Editor",
                                                      "browser — Quarterly plan — Browser"}))
        << state.dump();
}

}  // namespace
}  // namespace quorvin::e2e
