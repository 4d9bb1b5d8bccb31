#include "tracker/session_events.hpp"

#include <gtest/gtest.h>

#include "capture_fixture.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

// Sleep and lock reach the tracker between the ticks of a running capture loop.
class SessionEventsTest : public testing::CaptureLoopTest {
  protected:
    void event(SessionEvent e) { apply_session_event(*tracker, e, clock); }
    bool segment_open() { return tracker->state.lock()->open_segment.has_value(); }
};

TEST_F(SessionEventsTest, SleepEndsTheSegmentAtThatInstantAndResumeStartsAtTheNextSample) {
    const SystemTime started = clock.now() + 2s;
    tick(20);  // 40 s in one window: checkpointed at 30 s
    ASSERT_TRUE(checkpoint_id(started));
    const auto checkpointed = *checkpoint_id(started);
    clock.advance(1500ms);
    const SystemTime slept = clock.now();
    event(SessionEvent::sleeping);
    event(SessionEvent::sleeping);  // logind may say it twice

    auto rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, checkpointed) << "the queued row replaces the checkpoint";
    EXPECT_EQ(rows[0].ended_at, unix_seconds(slept));
    EXPECT_EQ(rows[0].duration_seconds, 39);
    EXPECT_FALSE(checkpoint_id(started));

    // Ticks before the machine is really down, then the sleep itself: nothing is booked, even
    // though the X idle counter says someone is there.
    tick(2);
    EXPECT_FALSE(segment_open());
    EXPECT_TRUE(tracker->status.snapshot().is_idle);
    clock.advance(2h);
    tick();
    EXPECT_FALSE(segment_open());

    event(SessionEvent::resumed);
    event(SessionEvent::resumed);
    EXPECT_FALSE(segment_open()) << "the next segment waits for a sample";
    tick();
    const SystemTime back = clock.now();
    tick(5);
    sampler.show("browser", "news");
    tick();
    rows = queued();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].started_at, unix_seconds(back));
    EXPECT_EQ(rows[1].duration_seconds, 12);
    EXPECT_FALSE(tracker->status.snapshot().is_idle);
}

TEST_F(SessionEventsTest, LockedSessionIsIdleFromTheMomentOfLocking) {
    tick(5);  // 10 s of work from t+2 to t+10
    clock.advance(1s);
    event(SessionEvent::locked);
    auto rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].duration_seconds, 9);

    tick(10);  // the X server sees no idleness behind a lock screen that plays a video
    EXPECT_FALSE(segment_open());
    EXPECT_TRUE(tracker->status.snapshot().is_idle);

    event(SessionEvent::unlocked);
    tick(4);
    EXPECT_TRUE(segment_open());
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(SessionEventsTest, AwayUntilBothSleepAndLockAreOver) {
    struct Case {
        const char* name;
        std::vector<SessionEvent> events;
        bool books;  // whether the ticks after the events open a segment
    };
    using enum SessionEvent;
    const Case cases[] = {
        {"locked, slept, woke up to the lock screen", {locked, sleeping, resumed}, false},
        {"then unlocked", {locked, sleeping, resumed, unlocked}, true},
        {"unlocked while still asleep", {sleeping, locked, unlocked}, false},
        {"an unlock without a lock", {unlocked}, true},
        {"a resume without a sleep", {resumed}, true},
    };
    for (const auto& c : cases) {
        for (const auto e : c.events)
            event(e);
        tick(3);
        EXPECT_EQ(segment_open(), c.books) << c.name;
        event(unlocked);
        event(resumed);
        tick();
    }
}

TEST_F(SessionEventsTest, EventsWhileStoppedCarryIntoTheNextRun) {
    tracker->state.lock()->running = false;
    event(SessionEvent::locked);
    EXPECT_TRUE(queued().empty());
    tracker->state.lock()->running = true;
    tick(3);
    EXPECT_FALSE(segment_open()) << "a run started behind the lock screen books nothing";
    event(SessionEvent::unlocked);
    tick();
    EXPECT_TRUE(segment_open());
}

}  // namespace
}  // namespace quorvin
