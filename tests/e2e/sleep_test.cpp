// Sleep and lock while tracking, told by a stand-in logind on a private bus that takes the
// system bus's place: the time asleep and locked is never booked, and the server receives the
// work before and after. Screenshots: <build>/e2e-screenshots/sleep/.
#include <gtest/gtest.h>

#include "core/time.hpp"
#include "e2e/agent_harness.hpp"
#include "e2e/x_windows.hpp"
#include "settings/settings.hpp"
#include "support/private_bus.hpp"
#include "support/stand_in_logind.hpp"
#include "token_store/token_store.hpp"

namespace quorvin::e2e {
namespace {

using namespace std::chrono_literals;

std::int64_t entry_time(const Json& entry, const char* member) {
    const auto parsed = parse_rfc3339(entry.value(member, ""));
    return parsed ? unix_seconds(*parsed) : -1;
}

TEST(E2eSleep, SuspendAndLockWhileTrackingBookNothingForTheTimeAway) {
    testing::PrivateBus system_bus;
    ASSERT_FALSE(system_bus.address().empty());
    testing::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", system_bus.address());
    testing::ScopedEnv session_id("XDG_SESSION_ID", "c2");
    testing::StandInLogind logind(system_bus.address(), "c2");
    ASSERT_TRUE(logind.serving());
    testing::DevServerProcess server;
    server.start();
    ASSERT_TRUE(store_token(server.token(), *make_secret_service_backend()).has_value());

    AgentHarness agent("sleep", {}, [&](const std::filesystem::path& home) {
        write_settings(home, tracking_settings(server));
    });
    ASSERT_TRUE(agent.wait_for_page());
    ASSERT_TRUE(logind.wait_for_inhibitors(1, 20s)) << "the agent listens to logind";

    XWindows x;
    x.set_active(x.create_window("report.txt — Editor", "editor"));
    const auto idle = [](const Json& status) { return status.value("is_idle", false); };
    const auto not_idle = [&](const Json& status) { return !idle(status); };
    // Each stretch of work lasts until its segment is kept (5 s from the sample that opened it).
    const std::int64_t began = unix_now();
    const auto started = agent.invoke("cmd_start");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(wait_until_kept(agent.wait_for_sample("report.txt — Editor")));

    // The lid closes; logind says so twice. The agent lets the machine go once it is done.
    const std::int64_t slept = unix_now();
    logind.prepare_for_sleep(true);
    logind.prepare_for_sleep(true);
    ASSERT_TRUE(logind.wait_for_inhibitors(0));
    // The editor stays in front and the X server sees no idleness: only the agent's knowledge
    // of the sleep keeps out the samples taken asleep, which go on as long as a kept segment.
    ASSERT_TRUE(wait_until_kept(agent.wait_for_next_sample()));
    const std::int64_t woke = unix_now();
    logind.prepare_for_sleep(false);
    ASSERT_TRUE(logind.wait_for_inhibitors(1));
    // Every sample taken away reads as idle: the first that does not opens the next stretch.
    ASSERT_TRUE(wait_until_kept(agent.wait_for_status(not_idle)));

    const std::int64_t locked = unix_now();
    logind.lock_session();
    // Heard once the status reads idle (the X server sees no idleness); the samples taken locked
    // go on as long as a kept segment.
    ASSERT_TRUE(agent.wait_for_status(idle));
    ASSERT_TRUE(wait_until_kept(agent.wait_for_next_sample()));
    const auto status = agent.invoke("cmd_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value.value("is_idle", false), true) << status.value.dump();
    const std::int64_t unlocked = unix_now();
    logind.unlock_session();
    ASSERT_TRUE(wait_until_kept(agent.wait_for_status(not_idle)));
    agent.screenshot("tracking-after-unlock");
    ASSERT_TRUE(agent.invoke("cmd_stop").ok);
    const std::int64_t stopped = unix_now();

    // Three stretches of work, none reaching into the time asleep or locked.
    const Json entries = server.state().at("timeEntries");
    ASSERT_EQ(entries.size(), 3u) << entries.dump(2) << agent.agent_log();
    const std::int64_t away[][2] = {{slept, woke}, {locked, unlocked}};
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.value("description", ""), "editor — report.txt — Editor");
        const std::int64_t start = entry_time(entry, "startTime");
        const std::int64_t end = entry_time(entry, "endTime");
        for (const auto& [from, to] : away)
            EXPECT_TRUE(end <= from || start >= to) << entry.dump() << " vs " << from << ".." << to;
    }
    EXPECT_LE(entry_time(entries[0], "endTime"), slept);
    EXPECT_GE(entry_time(entries[1], "startTime"), woke);
    EXPECT_LE(entry_time(entries[1], "endTime"), locked);
    EXPECT_GE(entry_time(entries[2], "startTime"), unlocked);
    std::int64_t booked = 0;
    for (const auto& entry : entries)
        booked += entry.value("durationSeconds", 0);
    // Each stretch's clock reading may fall short by under a second.
    EXPECT_LE(booked, (slept - began) + (locked - woke) + (stopped - unlocked) + 3)
        << entries.dump(2);
}

}  // namespace
}  // namespace quorvin::e2e
