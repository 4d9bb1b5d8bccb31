#include "screenshot/jpeg_strips.hpp"

#include <gtest/gtest.h>

#include "screenshot/jpeg_inspect.hpp"
#include "screenshot/reference_blur.hpp"

namespace quorvin::screenshot {
namespace {

using testing::decode_jpeg;
using testing::Image;
using testing::patterned_image;

struct PlanCase {
    std::uint32_t width, height;
    unsigned threads;
    std::uint32_t max_interval;
    std::uint32_t strips, strip_rows, restart_interval, intervals_per_strip;
};

class StripPlanning : public ::testing::TestWithParam<PlanCase> {};

TEST_P(StripPlanning, BoundariesFallOnRestartMarkers) {
    const auto& c = GetParam();
    const auto plan = plan_strips(c.width, c.height, c.threads, c.max_interval);
    EXPECT_EQ(plan.strips, c.strips);
    EXPECT_EQ(plan.strip_rows, c.strip_rows);
    EXPECT_EQ(plan.restart_interval, c.restart_interval);
    EXPECT_EQ(plan.intervals_per_strip, c.intervals_per_strip);
    std::uint32_t rows = 0;
    for (std::uint32_t k = 0; k < plan.strips; ++k) {
        EXPECT_EQ(plan.first_row(k), rows);
        EXPECT_GT(plan.rows(k), 0u);
        rows += plan.rows(k);
    }
    EXPECT_EQ(rows, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StripPlanning,
    ::testing::Values(
        PlanCase{1920, 1080, 2, 65535, 2, 544, 240 * 68, 1},  // the common screen
        PlanCase{3840, 2160, 2, 65535, 2, 1080, 480 * 135, 1},
        // 960 MCUs a row: an interval of 68 rows, four to a strip.
        PlanCase{7680, 4320, 2, 65535, 2, 2176, 960 * 68, 4},
        PlanCase{40, 517, 3, 65535, 3, 176, 5 * 22, 1},  // the last strip short and uneven
        PlanCase{64, 63, 2, 65535, 1, 63, 0, 1},         // too small to share
        PlanCase{1920, 1080, 1, 65535, 1, 1080, 0, 1},   // one thread: no restart markers
        PlanCase{80, 800, 2, 5, 1, 800, 0, 1}));         // a row does not fit in an interval

Image noise(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    Image rgba(std::size_t(width) * height * 4);
    for (auto& byte : rgba)
        byte = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    return rgba;
}

Result<std::vector<std::uint8_t>> encode_planned(const Image& rgba, const StripPlan& plan,
                                                 std::uint8_t quality) {
    const std::size_t stride = std::size_t(plan.width) * 4;
    return encode_strips(plan, quality,
                         [&](std::uint32_t first, std::uint32_t count, JpegWriter& writer) {
                             writer.write(rgba.data() + first * stride, count, stride);
                         });
}

struct JoinCase {
    std::uint32_t width, height;
    unsigned threads;
    std::uint32_t max_interval;
    bool noisy;  // noise at quality 100 puts many stuffed 0xFF bytes into the data
};

class StripJoining : public ::testing::TestWithParam<JoinCase> {};

// Joined strips are the very file a single pass writes with the same restart interval, and
// decode to the same pixels as a file without restart markers.
TEST_P(StripJoining, GivesTheSingleFileAndItsPixels) {
    const auto& c = GetParam();
    const Image rgba = c.noisy ? noise(c.width, c.height, c.width + c.height)
                               : patterned_image(c.width, c.height, c.height);
    const std::uint8_t quality = c.noisy ? 100 : 70;
    const auto plan = plan_strips(c.width, c.height, c.threads, c.max_interval);
    ASSERT_GT(plan.strips, 1u);
    auto joined = encode_planned(rgba, plan, quality);
    ASSERT_TRUE(joined) << joined.error().message();

    StripPlan whole = plan;
    whole.strips = 1;
    whole.strip_rows = c.height;
    auto single = encode_planned(rgba, whole, quality);
    ASSERT_TRUE(single);
    EXPECT_EQ(*joined, *single);

    auto plain = encode_planned(rgba, plan_strips(c.width, c.height, 1), quality);
    ASSERT_TRUE(plain);
    const auto got = decode_jpeg(*joined);
    const auto expected = decode_jpeg(*plain);
    ASSERT_TRUE(got.ok && expected.ok);
    EXPECT_EQ(got.warnings, 0);
    EXPECT_EQ(got.restart_interval, plan.restart_interval);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_TRUE(got.rgb == expected.rgb);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StripJoining,
    ::testing::Values(JoinCase{1920, 1080, 2, 65535, false},  // the common screen
                      JoinCase{41, 517, 3, 65535, true},      // odd width, height not 8k
                      JoinCase{1, 600, 2, 65535, true},       // one pixel wide
                      JoinCase{24, 800, 12, 65535, true},     // restart numbers wrap past 7
                      // Intervals inside strips: the later strips' markers are renumbered.
                      JoinCase{16, 800, 3, 10, true}));

TEST(JpegStrips, AStripLeftShortFailsTheImage) {
    const Image rgba = patterned_image(64, 600, 1);
    const auto plan = plan_strips(64, 600, 2);
    ASSERT_EQ(plan.strips, 2u);
    auto jpeg =
        encode_strips(plan, 70, [&](std::uint32_t first, std::uint32_t count, JpegWriter& writer) {
            writer.write(rgba.data() + first * 256, first == 0 ? count : count - 1, 256);
        });
    ASSERT_FALSE(jpeg);
    EXPECT_EQ(jpeg.error().message(), "JPEG encode failed");
}

}  // namespace
}  // namespace quorvin::screenshot
