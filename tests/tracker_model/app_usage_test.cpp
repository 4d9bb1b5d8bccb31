#include "tracker_model/app_usage.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "local_db/local_buffer.hpp"

namespace quorvin {
namespace {

TEST(ActivityLevel, RoundsTwiceHalvesAwayFromZero) {
    struct Case {
        std::uint32_t samples, active;
        std::int64_t level;
    };
    const Case cases[] = {{0, 0, 0},   {3, 2, 67},  {8, 1, 13},  {4001, 500, 13},
                          {1, 1, 100}, {200, 1, 1}, {400, 1, 0}, {7, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(activity_level(c.samples, c.active), c.level) << c.samples << "/" << c.active;
    }
}

TEST(AppUsageSettings, DefaultsAndStrictDecoding) {
    EXPECT_EQ(parse_app_usage_settings(R"({"settings": {}})"),
              (AppUsagePolicy{true, false, false, false}));
    EXPECT_EQ(
        parse_app_usage_settings(
            R"({"settings": {"enabled": false, "collectDomains": null, "collectWindowTitles": true,
                      "collectInputActivity": true, "other": 1}, "extra": []})"),
        (AppUsagePolicy{false, false, true, true}));
    for (const char* bad :
         {"", "[]", R"({})", R"({"settings": null})", R"({"settings": {"enabled": "yes"}})",
          R"({"settings": {"enabled": true, "enabled": false}})"}) {
        const auto result = parse_app_usage_settings(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().message(), "parsing app-usage settings JSON");
    }
}

ClosedSegment segment(std::optional<std::string> app, std::optional<std::string> title) {
    ClosedSegment s;
    s.app_name = std::move(app);
    s.window_title = std::move(title);
    s.domain = "example.org";
    return s;
}

TEST(FilterAppUsage, PolicyAndSensitiveApplications) {
    const AppUsagePolicy all{true, true, true, true};
    const AppUsagePolicy names_only{true, false, false, false};

    EXPECT_FALSE(filter_app_usage(segment("firefox", "Docs"), {false, true, true, true}));
    EXPECT_FALSE(filter_app_usage(segment(std::nullopt, "Docs"), all));
    EXPECT_FALSE(filter_app_usage(segment(" \u00a0\u3000", "Docs"), all));

    auto usage = filter_app_usage(segment("\u2003 firefox \u00a0", "Docs"), all);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->app_name, "firefox");
    EXPECT_EQ(usage->window_title, "Docs");
    EXPECT_EQ(usage->domain, "example.org");

    usage = filter_app_usage(segment("firefox", "Docs"), names_only);
    EXPECT_EQ(usage->window_title, std::nullopt);
    EXPECT_EQ(usage->domain, std::nullopt);

    for (const char* app : {"KeePassXC", "1Password 8", "BITWARDEN", "Trousseau"}) {
        usage = filter_app_usage(segment(app, "secret vault"), all);
        ASSERT_TRUE(usage) << app;
        EXPECT_EQ(usage->app_name, app);
        EXPECT_EQ(usage->window_title, std::nullopt) << app;
        EXPECT_EQ(usage->domain, std::nullopt) << app;
    }
    // Lower-casing is Unicode-aware: "KEEPASS" written with a Kelvin-free but accented name.
    EXPECT_EQ(text::unicode_lower("ÉCRAN KeePass"), "écran keepass");
}

TEST(QueueAppUsage, WritesOneRowWithFreshKeys) {
    auto buffer = LocalBuffer::open_in_memory();
    ASSERT_TRUE(buffer);
    ClosedSegment s = segment("code", "main.cpp");
    s.started_at = from_unix_seconds(1000);
    s.ended_at = from_unix_seconds(1060);
    s.samples = 3;
    s.active_samples = 2;
    s.keystrokes = 42;
    const Assignment assignment{"p1", "t1", "desc", true};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(
            queue_app_usage(*buffer, "ws", assignment, s, {"code", "main.cpp", std::nullopt}));
    }
    const auto rows = buffer->pending_app_usage_batch("ws", 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    const auto& row = rows->front();
    EXPECT_EQ(row.started_at, 1000);
    EXPECT_EQ(row.ended_at, 1060);
    EXPECT_EQ(row.project_id, "p1");
    EXPECT_EQ(row.task_id, "t1");
    EXPECT_TRUE(row.billable);
    EXPECT_EQ(row.keystroke_count, 42);
    EXPECT_EQ(row.activity_level, 67);
    EXPECT_EQ(row.time_entry_id, std::nullopt);
    EXPECT_NE(row.id, row.idempotency_key);
    EXPECT_NE(rows->at(0).idempotency_key, rows->at(1).idempotency_key);
}

}  // namespace
}  // namespace quorvin
