#include "api/today.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/fake_api.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

using testing::FakeApi;
using namespace std::chrono_literals;

const SystemTime now = from_unix_seconds(1'772'352'000);  // 2026-03-01T08:00:00Z

Json items(std::string_view list) {
    return Json::parse(R"({"items":)" + std::string(list) + "}");
}

TEST(SumTrackedSeconds, AddsStatedDurationsOrSpans) {
    const struct {
        const char* name;
        Json answer;
        std::int64_t seconds;
    } cases[] = {
        {"two durations", items(R"([{"durationSeconds":600},{"durationSeconds":1200}])"), 1800},
        {"negative duration wins over a valid span",
         items(R"([{"durationSeconds":-30,"startTime":"2026-03-01T07:00:00Z",)"
               R"("endTime":"2026-03-01T07:30:00Z"}])"),
         0},
        {"fractional duration falls back to the span",
         items(R"([{"durationSeconds":12.5,"startTime":"2026-03-01T07:00:00+00:00",)"
               R"("endTime":"2026-03-01T07:10:00+00:00"}])"),
         600},
        {"running entry counts to now", items(R"([{"startTime":"2026-03-01T07:55:00Z"}])"), 300},
        {"unreadable end counts to now",
         items(R"([{"startTime":"2026-03-01T09:55:00+02:00","endTime":"soon"}])"), 300},
        {"end before start",
         items(R"([{"startTime":"2026-03-01T07:00:00Z",)"
               R"("endTime":"2026-03-01T06:00:00Z"}])"),
         0},
        {"sub-second span truncates",
         items(R"([{"startTime":"2026-03-01T07:00:00.900Z",)"
               R"("endTime":"2026-03-01T07:00:02.100Z"}])"),
         1},
        {"span across the whole clock range",
         items(R"([{"startTime":"1677-09-21T00:12:45Z","endTime":"2262-04-11T23:47:15Z"}])"),
         18'446'744'070},
        {"start without offset", items(R"([{"startTime":"2026-03-01 07:00:00"}])"), 0},
        {"duration beyond 64 bits uses the span",
         items(R"([{"durationSeconds":18446744073709551615,)"
               R"("startTime":"2026-03-01T07:00:00Z","endTime":"2026-03-01T07:01:00Z"}])"),
         60},
        {"duration as text and no start", items(R"([{"durationSeconds":"600"}])"), 0},
        {"elements that are not objects", items(R"([600,"x",null,{"durationSeconds":5}])"), 5},
        {"items is an object", Json::parse(R"({"items":{"durationSeconds":600}})"), 0},
        {"top-level array", Json::parse(R"([{"durationSeconds":600}])"), 0},
        {"no items", Json::parse(R"({"detail":"forbidden"})"), 0},
        {"sum saturates",
         items(R"([{"durationSeconds":9223372036854775807},)"
               R"({"durationSeconds":9223372036854775807}])"),
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sum_tracked_seconds(c.answer, now), c.seconds) << c.name;
}

TEST(FormUrlencode, EncodesLikeAnHtmlForm) {
    EXPECT_EQ(form_urlencode({{"startDate", "2026-02-28T23:00:00+00:00"},
                              {"userId", "a b&c=d/é*~"},
                              {"limit", "200"}}),
              "startDate=2026-02-28T23%3A00%3A00%2B00%3A00&userId=a+b%26c%3Dd%2F%C3%A9*%7E&"
              "limit=200");
    EXPECT_EQ(form_urlencode({}), "");
}

TEST(LocalMidnight, ResolvesTheStartOfTheLocalDay) {
    const struct {
        const char* zone;
        SystemTime now;
        const char* midnight;
    } cases[] = {
        // One hour ahead of UTC: the previous calendar day at 23:00 UTC.
        {"Europe/Paris", now, "2026-02-28T23:00:00+00:00"},
        {"UTC", now, "2026-03-01T00:00:00+00:00"},
        // Still the evening before in New York.
        {"America/New_York", from_unix_seconds(1'772'334'000),  // 2026-03-01T03:00Z
         "2026-02-28T05:00:00+00:00"},
        {"Asia/Kolkata", now, "2026-02-28T18:30:00+00:00"},
        // Havana, the day after the spring change: midnight exists again.
        {"America/Havana", from_unix_seconds(1'710'172'800),  // 2024-03-11T16:00Z
         "2024-03-11T04:00:00+00:00"},
    };
    for (const auto& c : cases) {
        const auto midnight = local_midnight_in(c.zone, c.now);
        ASSERT_TRUE(midnight) << c.zone << ": " << midnight.error().message();
        EXPECT_EQ(format_rfc3339(*midnight, UtcSuffix::numeric, Fraction::shortest_exact),
                  c.midnight)
            << c.zone;
    }
}

TEST(LocalMidnight, SkippedOrRepeatedMidnightCannotBeResolved) {
    // Havana moves its clocks at midnight: 2024-03-10 has no 00:00 (straight to 01:00) and
    // 2024-11-03 has it twice (01:00 back to 00:00).
    for (const auto at : {from_unix_seconds(1'710'086'400),     // 2024-03-10T16:00Z
                          from_unix_seconds(1'730'653'200)}) {  // 2024-11-03T17:00Z
        const auto midnight = local_midnight_in("America/Havana", at);
        ASSERT_FALSE(midnight);
        EXPECT_EQ(midnight.error().message(), "could not resolve local midnight");
    }
    // Santiago starts summer time at midnight too: 2024-09-08 begins at 01:00.
    EXPECT_FALSE(local_midnight_in("America/Santiago", from_unix_seconds(1'725'811'200)));
}

TEST(LocalMidnight, TheLocalZoneFollowsTz) {
    testing::ScopedEnv tz("TZ", "Asia/Kolkata");
    const auto midnight = local_midnight_in_current_zone(now);
    ASSERT_TRUE(midnight);
    EXPECT_EQ(*midnight, *local_midnight_in("Asia/Kolkata", now));
}

TEST(TodayTrackedSeconds, AsksWhoThenWhatOnTheSharedClient) {
    FakeApi api;
    api.clock.set(now + 250ms);
    api.http->answer(200, R"({"user":{"id":"u 1+x"}})")
        .answer(200, R"({"items":[{"durationSeconds":600},{"durationSeconds":1200}]})");
    const auto seconds = cmd_today_tracked_seconds(api.services());
    ASSERT_TRUE(seconds) << seconds.error().message();
    EXPECT_EQ(*seconds, 1800);

    EXPECT_EQ(api.sync_client_calls, 1);
    EXPECT_TRUE(api.new_client_timeouts.empty());
    const auto requests = api.http->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "https://api.quorvin.test/api/me");
    EXPECT_EQ(requests[1].url,
              "https://api.quorvin.test/api/time-entries?"
              "startDate=2026-03-01T00%3A00%3A00%2B00%3A00&"
              "endDate=2026-03-01T08%3A00%3A00.250%2B00%3A00&userId=u+1%2Bx&limit=200");
    for (const auto& request : requests) {
        EXPECT_EQ(request.timeout, 10s);
        EXPECT_EQ(request.header("authorization"), "Bearer qrvagent:secret-token");
        EXPECT_EQ(request.header("x-workspace-id"), api.context.workspace_id);
        EXPECT_EQ(request.header("accept"), "application/json");
    }
}

TEST(TodayTrackedSeconds, RunningEntryCountsToTheNowThatWasSent) {
    FakeApi api;
    api.http->answer(200, R"({"user":{"id":""}})")
        .answer(200, R"({"items":[{"startTime":"2026-03-01T07:30:00Z"}]})");
    EXPECT_EQ(cmd_today_tracked_seconds(api.services()), Json(1800));
}

TEST(TodayTrackedSeconds, FailuresAndTheStatusesThatAreNotExamined) {
    const struct {
        const char* name;
        std::function<void(testing::FakeHttp&)> script;
        Result<Json> answer;
        std::size_t requests;
    } cases[] = {
        {"user id is a number", [](auto& h) { h.answer(200, R"({"user":{"id":42}})"); },
         fail("GET /me returned no user id"), 1},
        {"authentication refused with JSON",
         [](auto& h) { h.answer(401, R"({"detail":"invalid token"})"); },
         fail("GET /me returned no user id"), 1},
        {"no answer to /me", [](auto& h) { h.no_answer("Connection refused"); },
         fail("network error on GET /me: Connection refused"), 1},
        {"entries refused without JSON",
         [](auto& h) { h.answer(200, R"({"user":{"id":"u"}})").answer(500, "Internal"); },
         fail("unreadable response from GET /time-entries: parse error at line 1, column 1: "
              "syntax error while parsing value - invalid literal; last read: 'I'"),
         2},
        {"entries refused with JSON",
         [](auto& h) {
             h.answer(200, R"({"user":{"id":"u"}})").answer(500, R"({"detail":"boom"})");
         },
         Json(0), 2},
        {"no answer to the entries",
         [](auto& h) {
             h.answer(200, R"({"user":{"id":"u"}})")
                 .no_answer("Operation timed out", transport_code::timed_out);
         },
         fail("network error on GET /time-entries: Operation timed out"), 2},
    };
    for (const auto& c : cases) {
        FakeApi api;
        c.script(*api.http);
        const auto answer = cmd_today_tracked_seconds(api.services());
        EXPECT_EQ(answer.has_value(), c.answer.has_value()) << c.name;
        if (answer && c.answer) {
            EXPECT_EQ(*answer, *c.answer) << c.name;
        } else if (!answer && !c.answer) {
            EXPECT_EQ(answer.error().message(), c.answer.error().message()) << c.name;
        }
        EXPECT_EQ(api.http->request_count(), c.requests) << c.name;
    }
}

TEST(TodayTrackedSeconds, UnresolvableMidnightStopsBeforeTheEntries) {
    FakeApi api;
    api.midnight = fail("could not resolve local midnight");
    api.http->answer(200, R"({"user":{"id":"u"}})");
    EXPECT_EQ(cmd_today_tracked_seconds(api.services()).error().message(),
              "could not resolve local midnight");
    EXPECT_EQ(api.http->request_count(), 1u);
}

TEST(TodayTrackedSeconds, NoCredentialsOrClientMeansNoRequest) {
    FakeApi unpaired;
    unpaired.credentials_error = Error("agent not paired (no workspace_id in settings)");
    EXPECT_EQ(cmd_today_tracked_seconds(unpaired.services()).error().message(),
              "agent not paired (no workspace_id in settings)");
    FakeApi broken;
    broken.client_error = Error("could not build the HTTP client: no memory");
    EXPECT_EQ(cmd_today_tracked_seconds(broken.services()).error().message(),
              "could not build the HTTP client: no memory");
    EXPECT_EQ(unpaired.http->request_count() + broken.http->request_count(), 0u);
}

}  // namespace
}  // namespace quorvin
