#include "screenshot/capture.hpp"

#include <gtest/gtest.h>

#include "screenshot/fake_capturer.hpp"
#include "screenshot/jpeg_inspect.hpp"
#include "support/log_capture.hpp"
#include "support/manual_clock.hpp"

namespace quorvin::screenshot {
namespace {

using quorvin::testing::LogCapture;
using quorvin::testing::ManualClock;
using testing::FakeCapturer;
using testing::solid_image;

class CapturePass : public ::testing::Test {
  protected:
    FakeCapturer capturer;
    ManualClock clock;
    LogCapture logs{log::screenshot};
};

TEST_F(CapturePass, AllMonitorsInListOrderWithOneInstantForThePass) {
    capturer.add("LEFT", false).add("RIGHT", true);
    capturer.monitors->at(1).width = 48;
    const SystemTime start = clock.now();
    // Grabs take time; the pass keeps the instant it started at.
    capturer.on_capture = [&] { clock.advance(std::chrono::seconds(3)); };

    auto captures = capture_all_monitors(capturer, clock, 70, false);
    ASSERT_TRUE(captures) << captures.error().message();
    ASSERT_EQ(captures->size(), 2u);
    const auto& left = (*captures)[0];
    const auto& right = (*captures)[1];
    EXPECT_EQ(left.monitor_name, "LEFT");
    EXPECT_EQ(left.monitor_index, 0u);
    EXPECT_FALSE(left.is_primary);
    EXPECT_EQ(right.monitor_name, "RIGHT");
    EXPECT_EQ(right.monitor_index, 1u);
    EXPECT_TRUE(right.is_primary);
    EXPECT_EQ(right.width, 48u);
    EXPECT_EQ(right.height, 16u);
    EXPECT_EQ(left.captured_at, start);
    EXPECT_EQ(right.captured_at, start);
    EXPECT_FALSE(left.blurred);
    const auto decoded = testing::decode_jpeg(right.jpeg);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 48u);
    EXPECT_EQ(decoded.quant[0], testing::scaled_table(testing::annex_k_luminance, 70));
}

TEST_F(CapturePass, AFailingMonitorIsLoggedAndSkipped) {
    capturer.add("LEFT", true).add("RIGHT", false).add("THIRD", false);
    capturer.images.emplace("RIGHT", fail("BadMatch"));

    auto captures = capture_all_monitors(capturer, clock, 70, false);
    ASSERT_TRUE(captures);
    ASSERT_EQ(captures->size(), 2u);
    EXPECT_EQ((*captures)[0].monitor_index, 0u);
    EXPECT_EQ((*captures)[1].monitor_index, 2u);
    EXPECT_EQ(logs.text(),
              "warning screenshot: failed to capture monitor #1 (RIGHT): capturing monitor image "
              "failed\n");
}

struct FailedPass {
    const char* name;
    std::function<void(FakeCapturer&)> setup;
    bool all_monitors;
    const char* message;
};

class CapturePassFails : public ::testing::TestWithParam<FailedPass> {};

TEST_P(CapturePassFails, WithItsMessageAndNothingCaptured) {
    const auto& c = GetParam();
    FakeCapturer capturer;
    ManualClock clock;
    c.setup(capturer);
    auto captures = c.all_monitors ? capture_all_monitors(capturer, clock, 70, false)
                                   : capture_primary_monitor(capturer, clock, 70, false);
    ASSERT_FALSE(captures);
    EXPECT_EQ(captures.error().message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapturePassFails,
    ::testing::Values(
        FailedPass{"EmptyListAll", [](FakeCapturer&) {}, true, "no monitors detected"},
        FailedPass{"EmptyListPrimary", [](FakeCapturer&) {}, false, "no primary monitor found"},
        FailedPass{"NoPrimary", [](FakeCapturer& c) { c.add("LEFT", false).add("RIGHT", false); },
                   false, "no primary monitor found"},
        FailedPass{"ListFails", [](FakeCapturer& c) { c.monitors = fail("no RandR"); }, true,
                   "listing monitors failed"},
        FailedPass{"ListFailsPrimary", [](FakeCapturer& c) { c.monitors = fail("no RandR"); },
                   false, "listing monitors failed"},
        FailedPass{"EveryMonitorFails",
                   [](FakeCapturer& c) {
                       c.add("LEFT", true).add("RIGHT", false);
                       c.images.emplace("LEFT", fail("denied"));
                       c.images.emplace("RIGHT", fail("denied"));
                   },
                   true, "all monitor captures failed (likely permission denied)"},
        FailedPass{"PrimaryFailsNoOtherTried",
                   [](FakeCapturer& c) {
                       c.add("LEFT", false).add("RIGHT", true).add("THIRD", true);
                       c.images.emplace("RIGHT", fail("denied"));
                   },
                   false, "capturing monitor image failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CapturePass, PrimaryOnlyKeepsTheIndexInTheFullList) {
    capturer.add("LEFT", false).add("RIGHT", true).add("THIRD", true);
    auto captures = capture_primary_monitor(capturer, clock, 70, true);
    ASSERT_TRUE(captures);
    ASSERT_EQ(captures->size(), 1u);
    EXPECT_EQ((*captures)[0].monitor_name, "RIGHT");
    EXPECT_EQ((*captures)[0].monitor_index, 1u);
    EXPECT_TRUE((*captures)[0].blurred);
    EXPECT_EQ(capturer.captured, std::vector<std::string>{"RIGHT"});
}

TEST_F(CapturePass, ListFailureKeepsTheFacilityCause) {
    capturer.monitors = fail("RandR GetMonitors failed (X error 1)");
    auto captures = capture_all_monitors(capturer, clock, 70, false);
    ASSERT_FALSE(captures);
    EXPECT_EQ(captures.error().chain(),
              "listing monitors failed: RandR GetMonitors failed (X error 1)");
}

struct BufferCase {
    const char* name;
    std::uint32_t width, height;
    std::size_t length;
    bool blur;
    const char* message;  // nullptr: encodes
};

class EncodeMonitorBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(EncodeMonitorBuffer, ChecksTheLengthAgainstTheSize) {
    const auto& c = GetParam();
    FakeCapturer capturer;
    capturer.add("M", true);
    capturer.images.emplace("M",
                            RgbaImage{c.width, c.height, std::vector<std::uint8_t>(c.length, 200)});
    auto capture = encode_monitor(capturer, capturer.monitors->at(0), 0, 70, c.blur, {});
    if (!c.message) {
        ASSERT_TRUE(capture) << capture.error().message();
        EXPECT_EQ(capture->width, c.width);
        EXPECT_EQ(capture->blurred, c.blur);
        return;
    }
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeMonitorBuffer,
    ::testing::Values(
        BufferCase{"Exact", 4, 2, 32, false, nullptr},
        BufferCase{"ExactBlur", 4, 2, 32, true, nullptr},
        BufferCase{"LongerWithBlur", 4, 2, 40, true, nullptr},
        BufferCase{"Longer", 4, 2, 40, false, "RGBA buffer size mismatch (expected 32, got 40)"},
        BufferCase{"Shorter", 4, 2, 28, false, "RGBA buffer size mismatch (expected 32, got 28)"},
        BufferCase{"ShorterBlur", 4, 2, 28, true, "RGBA buffer does not match 4x2"},
        BufferCase{"HugeBlur", 0xFFFFFFFF, 0xFFFFFFFF, 16, true,
                   "RGBA buffer does not match 4294967295x4294967295"},
        BufferCase{"ZeroWidth", 0, 2, 0, false, "JPEG encode failed"},
        BufferCase{"TooWideBlur", 65536, 1, 65536 * 4, true, "JPEG encode failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeMonitor, BlurSoftensTheImage) {
    // Black left half, white right half: blurred, the pixels beside the edge turn grey.
    RgbaImage halves = solid_image(128, 32, 0);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 64; x < 128; ++x)
            for (int c = 0; c < 3; ++c)
                halves.pixels[(y * 128 + x) * 4 + c] = 255;
    FakeCapturer capturer;
    capturer.add("M", true);
    capturer.images.emplace("M", halves);
    auto grey_beside_edge = [&](bool blur) {
        auto capture = encode_monitor(capturer, capturer.monitors->at(0), 0, 90, blur, {});
        EXPECT_TRUE(capture);
        const auto decoded = testing::decode_jpeg(capture->jpeg);
        return decoded.rgb[(16 * 128 + 60) * 3];  // four pixels left of the edge
    };
    EXPECT_LT(grey_beside_edge(false), 20);
    EXPECT_GT(grey_beside_edge(true), 80);
}

}  // namespace
}  // namespace quorvin::screenshot
