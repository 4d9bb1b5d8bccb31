#include "core/time.hpp"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

using namespace std::chrono;

struct FormatCase {
    nanoseconds since_second;
    const char* z_form;
};

TEST(Rfc3339, ZFormUsesShortestExactFraction) {
    const SystemTime base = from_unix_seconds(1'772'352'000);  // 2026-03-01T08:00:00Z
    const FormatCase cases[] = {
        {0ns, "2026-03-01T08:00:00Z"},
        {120ms, "2026-03-01T08:00:00.120Z"},
        {120'500us, "2026-03-01T08:00:00.120500Z"},
        {1ns, "2026-03-01T08:00:00.000000001Z"},
        {999'999'999ns, "2026-03-01T08:00:00.999999999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339_z(base + c.since_second), c.z_form);
    }
}

TEST(Rfc3339, NumericOffsetForms) {
    const SystemTime t = from_unix_seconds(1'772'352'000) + 250ms;
    EXPECT_EQ(format_rfc3339(t, UtcSuffix::numeric, Fraction::none), "2026-03-01T08:00:00+00:00");
    EXPECT_EQ(format_rfc3339(t, UtcSuffix::numeric, Fraction::shortest_exact),
              "2026-03-01T08:00:00.250+00:00");
    EXPECT_EQ(format_rfc3339_seconds(0), "1970-01-01T00:00:00+00:00");
    // Before the epoch the second still rounds down.
    EXPECT_EQ(format_rfc3339_z(SystemTime(-1ns)), "1969-12-31T23:59:59.999999999Z");
}

TEST(Rfc3339, ParsesOffsetsAndFractions) {
    EXPECT_EQ(parse_rfc3339("2026-03-01T08:00:00Z"), from_unix_seconds(1'772'352'000));
    EXPECT_EQ(parse_rfc3339("2026-03-01T09:30:00+01:30"), from_unix_seconds(1'772'352'000));
    EXPECT_EQ(parse_rfc3339("2026-03-01T07:00:00.5-01:00"),
              from_unix_seconds(1'772'352'000) + 500ms);
    for (const char* bad : {"2026-03-01 08:00:00", "2026-03-01T08:00:00", "2026-02-30T00:00:00Z",
                            "2026-03-01T24:00:00Z", "2026-03-01T08:00:00.Z", "2026-03-01T08:00Z",
                            "2026-03-01T08:00:00Z trailing", ""}) {
        EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
    }
}

// A time point counts nanoseconds in 64 bits (years 1677 to 2262): a date from a server beyond
// that range is refused rather than wrapped around.
TEST(Rfc3339, RefusesDatesOutsideTheClockRange) {
    EXPECT_EQ(parse_rfc3339("2262-04-11T23:47:15.999999999Z"),
              from_unix_seconds(9'223'372'035) + 999'999'999ns);
    EXPECT_EQ(parse_rfc3339("1677-09-21T00:12:45Z"), from_unix_seconds(-9'223'372'035));
    for (const char* far :
         {"2262-04-11T23:47:17Z", "4052-03-01T07:00:00Z", "9999-12-31T23:59:59.999999999-23:59",
          "1677-09-21T00:12:43Z", "0000-01-01T00:00:00+23:59"}) {
        EXPECT_FALSE(parse_rfc3339(far).has_value()) << far;
    }
}

}  // namespace
}  // namespace quorvin
