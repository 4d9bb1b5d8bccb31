#include "agent/window_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "channel/messages.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

bool alive(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

// The agent's side against the stand-in window process, with a short grace period. Commands
// the stand-in sends are held until the test answers them.
struct UiProcessFixture : ::testing::Test {
    testing::TempDir dir;
    std::string log = (dir / "received.jsonl").string();
    std::mutex mutex;
    std::vector<std::pair<std::string, WindowProcess::Answer>> commands;

    WindowProcessOptions options(std::vector<std::string> extra_env = {}, bool keep_alive = false) {
        std::vector<std::string> env{"STANDIN_LOG=" + log};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return {.argv = {STAND_IN_WINDOW_PROCESS},
                .env = std::move(env),
                .grace = 300ms,
                .keep_alive = keep_alive,
                .answer_within = 5s};
    }
    WindowProcess::Invoke hold() {
        return [this](std::string name, Json, WindowProcess::Answer answer) {
            std::lock_guard lock(mutex);
            commands.emplace_back(std::move(name), std::move(answer));
        };
    }
    std::string received() {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(UiProcessFixture, ShowingStartsTheProcessWhichEndsOnceEveryWindowStayedHidden) {
    WindowProcess process(options(), hold());
    // Nothing runs until a window is shown; the other operations do not start it.
    const auto hidden = process.window_op("main", "visible", false);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->has_value());
    EXPECT_EQ(process.pid(), -1);

    ASSERT_TRUE(process.window_op("main", "show", true));
    const pid_t first = process.pid();
    ASSERT_TRUE(alive(first));
    EXPECT_EQ(process.window_op("main", "visible", false).value(), Json(true));
    process.emit("main", "tracking-started", {{"running", true}});
    EXPECT_TRUE(
        eventually([&] { return received().find("tracking-started") != std::string::npos; }));

    // Shown again before the grace period is over: the same process goes on.
    ASSERT_TRUE(process.window_op("main", "hide", false));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(process.window_op("update", "show", true));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(process.pid(), first);

    ASSERT_TRUE(process.window_op("update", "hide", false));
    EXPECT_TRUE(eventually([&] { return process.pid() == -1 && !alive(first); }));
    // Events while none runs are dropped; showing a window starts a new process.
    process.emit("", "tracking-stopped", nullptr);
    ASSERT_TRUE(process.window_op("main", "show", true));
    EXPECT_NE(process.pid(), first);
    EXPECT_TRUE(alive(process.pid()));
    EXPECT_EQ(received().find("tracking-stopped"), std::string::npos);
}

TEST_F(UiProcessFixture, ACommandInFlightKeepsTheProcessAndItsAnswerArrives) {
    WindowProcess process(options({"STANDIN_INVOKE=cmd_list_projects"}), hold());
    ASSERT_TRUE(process.start());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return commands.size() == 1;
    }));
    const pid_t pid = process.pid();
    std::this_thread::sleep_for(800ms);  // well past the grace period, every window hidden
    EXPECT_EQ(process.pid(), pid);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(commands[0].first, "cmd_list_projects");
        commands[0].second(true, Json::array({"p1"}));
    }
    const Json expected = {{"t", "answer"}, {"w", "main"}, {"d", 1},
                           {"id", "r1"},    {"ok", true},  {"v", Json::array({"p1"})}};
    EXPECT_TRUE(eventually([&] { return Json::parse(received(), nullptr, false) == expected; }))
        << received();
    EXPECT_TRUE(eventually([&] { return process.pid() == -1; }));
}

TEST_F(UiProcessFixture, AnAnswerForAnEndedProcessIsDroppedAndAKilledOneIsStartedAgain) {
    WindowProcess process(options({"STANDIN_INVOKE=cmd_status"}), hold());
    ASSERT_TRUE(process.window_op("main", "show", true));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return commands.size() == 1;
    }));
    const pid_t first = process.pid();
    ::kill(first, SIGKILL);
    EXPECT_TRUE(eventually([&] { return process.pid() == -1; }));
    ASSERT_TRUE(process.window_op("main", "show", true));
    const pid_t second = process.pid();
    EXPECT_NE(second, first);
    {
        std::lock_guard lock(mutex);
        commands[0].second(true, "late");  // the first process's page asked this
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(received().find("late"), std::string::npos);
    EXPECT_EQ(process.pid(), second);
}

TEST_F(UiProcessFixture, UnderAutomationItIsNeverEnded) {
    WindowProcess process(options({}, true), hold());
    ASSERT_TRUE(process.start());
    const pid_t pid = process.pid();
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(process.pid(), pid);
    EXPECT_TRUE(alive(pid));
}

TEST_F(UiProcessFixture, AHungProcessNeverHoldsASenderAndIsEnded) {
    WindowProcess process(options({"STANDIN_STALL=1"}, true), hold());
    ASSERT_TRUE(process.start());
    const pid_t pid = process.pid();
    // Far more than the socket holds: a sender that waited for the socket would wait here.
    const Json payload = std::string(100'000, 'x');
    for (int i = 0; i < 50; ++i)
        process.emit("main", "tracker-status-changed", payload);
    EXPECT_TRUE(eventually([&] { return process.pid() == -1; }, 20s));
    EXPECT_TRUE(eventually([&] { return !alive(pid); }, 10s));
}

TEST(WindowProcess, AProgramThatCannotStartIsAnError) {
    WindowProcessOptions options;
    options.argv = {"/nonexistent/quorvin-desktop-agent-window"};
    WindowProcess process(options, {});
    const auto shown = process.window_op("main", "show", true);
    ASSERT_FALSE(shown);
    EXPECT_NE(shown.error().message().find("/nonexistent/quorvin-desktop-agent-window"),
              std::string::npos);
}

TEST(MessageReader, SplitsLinesAcrossReadsAndDropsWhatIsNotAnObject) {
    MessageReader reader;
    EXPECT_TRUE(reader.feed(R"({"t":"vis)").empty());
    const auto first = reader.feed("ible\",\"any\":true}\n[1]\nnot json\n{\"t\":\"x\"}\n{\"t\"");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], Json({{"t", "visible"}, {"any", true}}));
    EXPECT_EQ(first[1], Json({{"t", "x"}}));
    const auto second = reader.feed(":\"y\"}\n");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], Json({{"t", "y"}}));
}

}  // namespace
}  // namespace quorvin
