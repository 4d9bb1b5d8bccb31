#include "tracker_model/segments.hpp"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

using namespace std::chrono_literals;

const SystemTime t0 = from_unix_seconds(1'767'225'600);
constexpr std::chrono::nanoseconds no_gap_limit = std::chrono::hours(24 * 365);

std::optional<ClosedSegment> update_segments(std::optional<OpenSegment>& open,
                                             const ActivitySample& sample,
                                             const TickActivity& activity) {
    return quorvin::update_segments(open, sample, activity, no_gap_limit);
}

ActivitySample sample(std::optional<std::string> app, std::optional<std::string> title,
                      std::chrono::milliseconds at, bool idle = false) {
    return ActivitySample{.window_title = std::move(title),
                          .app_name = std::move(app),
                          .domain = std::nullopt,
                          .idle_seconds = idle ? 600u : 0u,
                          .sampled_at = t0 + at,
                          .is_idle = idle};
}

TEST(Segments, ExtendsWhileAppAndTitleStayAndCountsSaturate) {
    std::optional<OpenSegment> open;
    EXPECT_FALSE(update_segments(open, sample("firefox", "Docs", 0ms), {true, 3, 4}));
    EXPECT_FALSE(update_segments(open, sample("firefox", "Docs", 2s), {false, 1, 0}));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->samples, 2u);
    EXPECT_EQ(open->active_samples, 1u);
    EXPECT_EQ(open->keystrokes, 4u);
    EXPECT_EQ(open->mouse_events, 4u);
    EXPECT_EQ(open->last_seen_at, t0 + 2s);

    open->keystrokes = UINT64_MAX - 1;
    open->samples = UINT32_MAX;
    update_segments(open, sample("firefox", "Docs", 4s), {true, 10, 0});
    EXPECT_EQ(open->keystrokes, UINT64_MAX);
    EXPECT_EQ(open->samples, UINT32_MAX);
}

TEST(Segments, ChangeOrIdlenessClosesAndShortSegmentsAreDropped) {
    struct Case {
        const char* name;
        ActivitySample next;
        std::optional<std::int64_t> closed_seconds;  // nullopt: dropped
        bool opens_new;
    };
    const Case cases[] = {
        {"other title after 10 s", sample("firefox", "Mail", 10s), 10, true},
        {"other app after 5 s", sample("code", "Docs", 5s), 5, true},
        {"title lost after 5 s", sample("firefox", std::nullopt, 5s), 5, true},
        {"change after 4.9 s is dropped", sample("code", "Docs", 4900ms), std::nullopt, true},
        {"idle after 302 s keeps the idle time", sample("firefox", "Docs", 302s, true), 302, false},
        {"idle after 3 s is dropped", sample("firefox", "Docs", 3s, true), std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::optional<OpenSegment> open;
        update_segments(open, sample("firefox", "Docs", 0ms), {true, 0, 0});
        const auto closed = update_segments(open, c.next, {true, 7, 1});
        EXPECT_EQ(closed.has_value(), c.closed_seconds.has_value()) << c.name;
        if (closed) {
            EXPECT_EQ(closed->duration_seconds, *c.closed_seconds) << c.name;
            EXPECT_EQ(closed->ended_at, c.next.sampled_at) << c.name;
            EXPECT_EQ(closed->app_name, "firefox") << c.name;
            EXPECT_EQ(closed->keystrokes, 0u) << c.name;  // the changing tick's counts move on
        }
        EXPECT_EQ(open.has_value(), c.opens_new) << c.name;
        if (open) {
            EXPECT_EQ(open->keystrokes, 7u) << c.name;
        }
    }
}

TEST(Segments, TwoAbsentTitlesAreEqual) {
    std::optional<OpenSegment> open;
    update_segments(open, sample(std::nullopt, std::nullopt, 0ms), {});
    EXPECT_FALSE(update_segments(open, sample(std::nullopt, std::nullopt, 8s), {}));
    EXPECT_EQ(open->samples, 2u);
    const auto closed = close_segment(open, t0 + 9s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->duration_seconds, 9);
    EXPECT_FALSE(open);
    EXPECT_FALSE(close_segment(open, t0 + 20s));
}

TEST(Segments, SuspendEndsTheSegmentAtItsLastSample) {
    const auto gap = max_sample_gap(300, 2s);
    EXPECT_EQ(gap, 300s);
    EXPECT_EQ(max_sample_gap(3, 2s), 6s);

    std::optional<OpenSegment> open;
    for (int i = 0; i <= 30; ++i) {
        quorvin::update_segments(open, sample("editor", "a.txt", i * 2s), {true, 0, 0}, gap);
    }
    // Woken three hours later, same window, X idle counter near zero.
    const auto closed =
        quorvin::update_segments(open, sample("editor", "a.txt", 3h), {true, 2, 0}, gap);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->ended_at, t0 + 60s);
    EXPECT_EQ(closed->duration_seconds, 60);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->started_at, t0 + 3h);
    EXPECT_EQ(open->keystrokes, 2u);

    // A gap right at the limit is still one segment; an idle sample after a sleep opens nothing.
    EXPECT_FALSE(quorvin::update_segments(open, sample("editor", "a.txt", 3h + 300s), {}, gap));
    quorvin::update_segments(open, sample("editor", "a.txt", 3h + 310s), {}, gap);
    const auto after_sleep =
        quorvin::update_segments(open, sample("editor", "a.txt", 5h, true), {}, gap);
    ASSERT_TRUE(after_sleep);
    EXPECT_EQ(after_sleep->ended_at, t0 + 3h + 310s);
    EXPECT_FALSE(open);
}

TEST(Segments, Label) {
    EXPECT_EQ(segment_label("code", "main.cpp"), "code — main.cpp");
    EXPECT_EQ(segment_label("code", ""), "code");
    EXPECT_EQ(segment_label("code", std::nullopt), "code");
    EXPECT_EQ(segment_label(std::nullopt, "main.cpp"), "main.cpp");
    EXPECT_EQ(segment_label(std::nullopt, std::nullopt), "Unknown");
}

}  // namespace
}  // namespace quorvin
