// The session watcher against a stand-in logind on a private bus standing in for the system
// bus, and a private session bus for the screen saver.
#include "tracker/logind_session_watch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/bus_connection.hpp"
#include "support/private_bus.hpp"
#include "support/stand_in_logind.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using enum SessionEvent;
using Events = std::vector<SessionEvent>;

// What the watcher reported, in order.
class Heard {
  public:
    void add(SessionEvent event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        changed_.notify_all();
    }
    // Waits (bounded) for `count` events and answers all of them.
    Events wait_for(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Events events_;
};

// Two private buses in place of the system and session buses.
class SessionWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(system.address().empty());
        ASSERT_FALSE(session.address().empty());
    }
    // The desktop's screen saver says it came on or went off.
    void screen_saver(const char* interface, bool active) {
        GDBusConnection* connection = new_bus_connection_at(session.address());
        ASSERT_NE(connection, nullptr);
        g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/ScreenSaver",
                                      interface, "ActiveChanged", g_variant_new("(b)", active),
                                      nullptr);
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }

    testing::PrivateBus system, session;
    testing::ScopedEnv system_address{"DBUS_SYSTEM_BUS_ADDRESS", system.address()};
    testing::ScopedEnv session_address{"DBUS_SESSION_BUS_ADDRESS", session.address()};
    Heard heard;
};

TEST_F(SessionWatchTest, SleepWaitsForTheTrackerAndResumeTakesTheInhibitorAgain) {
    testing::ScopedEnv id("XDG_SESSION_ID", "c7");
    testing::StandInLogind logind(system.address(), "c7");
    ASSERT_TRUE(logind.serving());
    std::optional<int> held_while_closing;
    LogindSessionWatch watch;
    watch.start([&](SessionEvent event) {
        if (event == sleeping && !held_while_closing)
            held_while_closing = logind.inhibitors_held();
        heard.add(event);
    });
    ASSERT_TRUE(logind.wait_for_inhibitors(1)) << "a delay inhibitor is held while awake";

    logind.prepare_for_sleep(true);
    ASSERT_TRUE(logind.wait_for_inhibitors(0)) << "released once the tracker is done";
    EXPECT_EQ(heard.wait_for(1), Events{sleeping});
    EXPECT_EQ(held_while_closing, 1);

    logind.prepare_for_sleep(true);  // may come twice
    logind.prepare_for_sleep(false);
    EXPECT_TRUE(logind.wait_for_inhibitors(1));
    EXPECT_EQ(heard.wait_for(3), (Events{sleeping, sleeping, resumed}));
}

TEST_F(SessionWatchTest, LockIsHeardFromTheSessionAndFromEitherScreenSaver) {
    struct Case {
        const char* name;
        std::optional<std::string> session_id;  // XDG_SESSION_ID
    };
    const Case cases[] = {
        {"found by its id", "c7"},
        {"found by the process", std::nullopt},
        {"an id logind does not know: found by the process", "c99"},
    };
    for (const auto& c : cases) {
        testing::ScopedEnv id("XDG_SESSION_ID", c.session_id);
        testing::StandInLogind logind(system.address(), "c7");
        ASSERT_TRUE(logind.serving()) << c.name;
        Heard case_heard;
        LogindSessionWatch watch;
        watch.start([&](SessionEvent event) { case_heard.add(event); });
        ASSERT_TRUE(logind.wait_for_inhibitors(1)) << c.name;
        logind.lock_session();
        logind.unlock_session();
        EXPECT_EQ(case_heard.wait_for(2), (Events{locked, unlocked})) << c.name;
    }

    LogindSessionWatch watch;
    watch.start([&](SessionEvent event) { heard.add(event); });
    screen_saver("org.freedesktop.ScreenSaver", true);
    screen_saver("org.freedesktop.ScreenSaver", false);
    screen_saver("org.gnome.ScreenSaver", true);
    EXPECT_EQ(heard.wait_for(3), (Events{locked, unlocked, locked}));
}

TEST_F(SessionWatchTest, LogindGoingAwayWhileAsleepIsAResume) {
    auto logind = std::make_unique<testing::StandInLogind>(system.address(), "c7");
    ASSERT_TRUE(logind->serving());
    LogindSessionWatch watch;
    watch.start([&](SessionEvent event) { heard.add(event); });
    ASSERT_TRUE(logind->wait_for_inhibitors(1));
    logind->prepare_for_sleep(true);
    ASSERT_EQ(heard.wait_for(1), Events{sleeping});
    logind.reset();
    EXPECT_EQ(heard.wait_for(2), (Events{sleeping, resumed}));
}

TEST_F(SessionWatchTest, WithoutASystemBusTheScreenSaverIsStillHeard) {
    testing::ScopedEnv no_system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    LogindSessionWatch watch;
    watch.start([&](SessionEvent event) { heard.add(event); });
    screen_saver("org.gnome.ScreenSaver", true);
    EXPECT_EQ(heard.wait_for(1), Events{locked});
    LogindSessionWatch never_started;  // ends without a thread to stop
}

}  // namespace
}  // namespace quorvin
