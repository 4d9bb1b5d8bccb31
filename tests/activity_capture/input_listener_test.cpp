#include "activity_capture/input_listener.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <vector>

#include "activity_capture/thread_names.hpp"
#include "support/log_capture.hpp"

namespace quorvin::activity {
namespace {

TEST(ClassifyCoreEvent, MapsCoreDeviceEvents) {
    struct Case {
        std::uint8_t type, detail;
        std::optional<InputEvent> expected;
    };
    const Case cases[] = {
        {2, 38, InputEvent::key_press},
        {3, 38, InputEvent::key_release},
        {4, 1, InputEvent::button_press},
        {4, 3, InputEvent::button_press},
        {4, 4, InputEvent::wheel},
        {4, 7, InputEvent::wheel},
        {4, 8, InputEvent::button_press},
        {5, 4, InputEvent::button_release},
        {6, 0, InputEvent::pointer_motion},
        {2 | 0x80, 38, InputEvent::key_press},
        {7, 0, std::nullopt /* EnterNotify */},
        {0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " detail " << int(c.detail));
        EXPECT_EQ(classify_core_event(c.type, c.detail), c.expected);
    }
}

TEST(CountingSink, CountsPressesAndMotionButNotReleases) {
    struct Case {
        InputEvent event;
        std::uint64_t keys, mouse;
    };
    const Case cases[] = {
        {InputEvent::key_press, 1, 0},    {InputEvent::key_release, 0, 0},
        {InputEvent::button_press, 0, 1}, {InputEvent::button_release, 0, 0},
        {InputEvent::wheel, 0, 1},        {InputEvent::pointer_motion, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        std::atomic<std::uint64_t> keys = 10, mouse = 20;
        CountingSink sink(keys, mouse);
        sink.on_input_event(c.event);
        EXPECT_EQ(keys, 10 + c.keys);
        EXPECT_EQ(mouse, 20 + c.mouse);
    }
}

TEST(TakeCount, ReturnsTheValueAndResetsIt) {
    const auto counter = make_input_counter();
    counter->fetch_add(5);
    EXPECT_EQ(take_count(counter), 5u);
    EXPECT_EQ(take_count(counter), 0u);
}

// Delivers a script of events, then ends with the given outcome.
class ScriptedSource final : public InputEventSource {
  public:
    ScriptedSource(std::vector<InputEvent> events, Status outcome)
        : events_(std::move(events)), outcome_(std::move(outcome)) {}
    Status listen(InputEventSink& sink) override {
        for (const auto event : events_)
            sink.on_input_event(event);
        if (gate_)
            gate_->wait();
        return outcome_;
    }
    // Keeps listen() from returning until the latch opens.
    void hold_until(std::latch& gate) { gate_ = &gate; }

  private:
    std::vector<InputEvent> events_;
    Status outcome_;
    std::latch* gate_ = nullptr;
};

TEST(RunInputListener, CountsUntilTheSourceEndsAndWarnsOnlyOnError) {
    const std::vector<InputEvent> events = {InputEvent::key_press, InputEvent::key_release,
                                            InputEvent::pointer_motion, InputEvent::wheel};
    struct Case {
        const char* name;
        Status outcome;
        bool warns;
    };
    const Case cases[] = {
        {"ends cleanly", Status{}, false},
        {"record missing",
         std::unexpected(Error("the X server has no RECORD extension",
                               static_cast<int>(ListenError::no_record_extension))),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log(log::activity_capture);
        const auto keys = make_input_counter(), mouse = make_input_counter();
        ScriptedSource source(events, c.outcome);
        run_input_listener(source, keys, mouse);
        EXPECT_EQ(*keys, 1u);
        EXPECT_EQ(*mouse, 2u);
        if (c.warns) {
            EXPECT_EQ(log.text(),
                      "warning activity capture: input listening ended with an error: the X "
                      "server has no RECORD extension\n");
        } else {
            EXPECT_EQ(log.text(), "");
        }
    }
}

TEST(InputListener, RunsOnANamedThreadHoldingItsOwnCountersUntilItsSourceEnds) {
    std::latch gate(1);
    auto source = std::make_unique<ScriptedSource>(
        std::vector<InputEvent>{InputEvent::key_press, InputEvent::button_press}, Status{});
    source->hold_until(gate);
    auto keys = make_input_counter(), mouse = make_input_counter();
    const std::weak_ptr<std::atomic<std::uint64_t>> watched = keys;
    const int before = testing::threads_named(input_listener_kernel_name);
    const InputListener listener(keys, mouse, std::move(source));

    EXPECT_TRUE(testing::wait_until([&] { return *keys == 1 && *mouse == 1; }));
    EXPECT_EQ(testing::threads_named(input_listener_kernel_name), before + 1);
    keys.reset();  // the capture loop's reference goes away; the thread keeps its own
    EXPECT_FALSE(watched.expired());

    gate.count_down();
    EXPECT_TRUE(testing::wait_until([&] { return watched.expired(); }));
    EXPECT_TRUE(testing::wait_until(
        [&] { return testing::threads_named(input_listener_kernel_name) == before; }));
}

class RecordingStarter final : public InputListenerStarter {
  public:
    void start_input_listener(InputCounter keystrokes, InputCounter mouse_events) override {
        started.emplace_back(std::move(keystrokes), std::move(mouse_events));
    }
    std::vector<std::pair<InputCounter, InputCounter>> started;
};

TEST(EnsureInputListener, StartsOncePerProcessAndLogsIt) {
    testing::LogCapture log(log::activity_capture);
    RecordingStarter starter;
    ListenerState state = ListenerState::never_started;
    const auto keys = make_input_counter(), mouse = make_input_counter();

    EXPECT_TRUE(ensure_input_listener(state, starter, keys, mouse));
    EXPECT_FALSE(ensure_input_listener(state, starter, make_input_counter(), make_input_counter()));

    EXPECT_EQ(state, ListenerState::started);
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0].first, keys);
    EXPECT_EQ(starter.started[0].second, mouse);
    EXPECT_EQ(log.text(),
              "info activity capture: OS keyboard/mouse hook started (workspace allows input "
              "activity; counts only, never content)\n");
}

}  // namespace
}  // namespace quorvin::activity
