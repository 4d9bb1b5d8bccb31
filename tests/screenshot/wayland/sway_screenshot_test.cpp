#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "activity_capture/session_sources.hpp"
#include "screenshot/capture.hpp"
#include "screenshot/jpeg_inspect.hpp"
#include "screenshot/session_screens.hpp"
#include "screenshot/wayland/screencopy_capturer.hpp"
#include "support/headless_compositor.hpp"

namespace quorvin::screenshot {
namespace {

using quorvin::testing::eventually;
using quorvin::testing::HeadlessCompositor;
using Rgb = std::array<int, 3>;

constexpr Rgb red = {255, 0, 0}, blue = {0, 0, 255};

Rgb pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2]};
}
Rgb centre(const RgbaImage& image) {
    return pixel(image, image.width / 2, image.height / 2);
}
Rgb pixel(const testing::DecodedJpeg& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.rgb[(std::size_t(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}
bool near(const Rgb& got, const Rgb& want, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(got[c] - want[c]) > tolerance)
            return false;
    }
    return true;
}

class SwayScreenshots : public ::testing::Test {
  protected:
    std::unique_ptr<ScreenCapturer> open() {
        auto capturer = wayland::open_screencopy_capturer(sway.socket().string());
        if (!capturer)
            ADD_FAILURE() << capturer.error().chain() << "\n" << sway.log();
        return capturer ? std::move(*capturer) : nullptr;
    }
    // The monitor named `name` as the capturer lists it now.
    static Monitor monitor(ScreenCapturer& capturer, const std::string& name) {
        auto monitors = capturer.list_monitors();
        if (monitors) {
            for (const auto& monitor : *monitors) {
                if (monitor.name == name)
                    return monitor;
            }
        }
        return {};
    }
    // Waits until the centre of `output` shows `colour` (the window mapped and drawn).
    static bool shows(ScreenCapturer& capturer, const std::string& output, const Rgb& colour) {
        return eventually([&] {
            auto image = capturer.capture(monitor(capturer, output));
            return image && centre(*image) == colour;
        });
    }

    HeadlessCompositor sway;
};

TEST_F(SwayScreenshots, EachOutputIsCapturedWithTheColourOfItsWindow) {
    auto capturer = open();
    ASSERT_TRUE(capturer);
    auto left = sway.open_window("org.test.Red", "Red Window", "#ff0000");
    ASSERT_TRUE(shows(*capturer, "HEADLESS-1", red)) << sway.log();

    // A second output right of the first, with a window of its own.
    ASSERT_TRUE(sway.run({"swaymsg", "create_output"}));
    // Both placed: sway lays out an output without a position of its own after the others.
    ASSERT_TRUE(sway.run({"swaymsg", "output HEADLESS-1 position 0 0"}));
    ASSERT_TRUE(sway.run({"swaymsg", "output HEADLESS-2 resolution 800x600 position 1280 0"}));
    ASSERT_TRUE(sway.run({"swaymsg", "focus output HEADLESS-2"}));
    auto right = sway.open_window("org.test.Blue", "Blue Window", "#0000ff");
    ASSERT_TRUE(shows(*capturer, "HEADLESS-2", blue)) << sway.log();

    auto monitors = capturer->list_monitors();
    ASSERT_TRUE(monitors) << monitors.error().chain();
    ASSERT_EQ(monitors->size(), 2u);
    const Monitor& first = (*monitors)[0];
    const Monitor& second = (*monitors)[1];
    EXPECT_EQ(first.name, "HEADLESS-1");
    EXPECT_TRUE(first.is_primary) << "the output at the origin";
    EXPECT_EQ(std::tie(first.x, first.y, first.width, first.height),
              std::make_tuple(0, 0, 1280u, 800u));
    EXPECT_EQ(second.name, "HEADLESS-2");
    EXPECT_FALSE(second.is_primary);
    EXPECT_EQ(std::tie(second.x, second.y, second.width, second.height),
              std::make_tuple(1280, 0, 800u, 600u));

    struct Expected {
        const Monitor& monitor;
        Rgb colour;
    };
    for (const auto& [monitor, colour] : {Expected{first, red}, Expected{second, blue}}) {
        SCOPED_TRACE(monitor.name);
        auto image = capturer->capture(monitor);
        ASSERT_TRUE(image) << image.error().chain();
        ASSERT_EQ(image->width, monitor.width);
        ASSERT_EQ(image->height, monitor.height);
        ASSERT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 4);
        EXPECT_EQ(centre(*image), colour);
        // Upside down or mirrored pixels would put the window's title bar (not its colour) at
        // the top and keep the bottom corner coloured: a tiled window fills the output below
        // its title bar.
        EXPECT_NE(pixel(*image, image->width / 2, 2), colour);
        EXPECT_EQ(pixel(*image, image->width / 2, image->height - 10), colour);
        EXPECT_EQ(image->pixels[3], 255) << "opaque";
    }
}

// The session's chain on sway, then the capture and encode path with the blur, as on X11.
TEST_F(SwayScreenshots, SessionChainTakesScreencopyAndTheBlurIsApplied) {
    sway.join_session();
    auto window = sway.open_window("org.test.Red", "Red Window", "#ff0000");
    activity::SessionSourceFactory sources;
    std::vector<std::string> lines;
    activity::DesktopCapture desktop(
        {activity::SessionKind::wayland, activity::Desktop::wlroots}, sources,
        [&](std::string_view line) { lines.emplace_back(line); }, system_clock(),
        open_session_screens);
    EXPECT_EQ(lines.back(), "capture.screenshots=wlr-screencopy");
    EXPECT_FALSE(desktop.capture_gaps().screenshots);
    ScreenCapturer& capturer = desktop.screens()->capturer();
    ASSERT_TRUE(shows(capturer, "HEADLESS-1", red)) << sway.log();

    auto sharp = capture_all_monitors(capturer, system_clock(), 95, false);
    auto blurred = capture_all_monitors(capturer, system_clock(), 95, true);
    ASSERT_TRUE(sharp && blurred);
    ASSERT_EQ(sharp->size(), 1u);
    ASSERT_EQ(blurred->size(), 1u);
    EXPECT_TRUE(blurred->front().blurred);
    const auto plain = testing::decode_jpeg(sharp->front().jpeg);
    const auto soft = testing::decode_jpeg(blurred->front().jpeg);
    ASSERT_TRUE(plain.ok && soft.ok);
    ASSERT_EQ(std::tie(soft.width, soft.height), std::make_tuple(1280u, 800u));
    // Far from the title bar and the borders the red stays; a few pixels below the title bar
    // the sharp pass is red where the blur mixes in the title bar's colour.
    EXPECT_TRUE(near(pixel(soft, 640, 400), red, 12)) << pixel(soft, 640, 400)[1];
    EXPECT_TRUE(near(pixel(plain, 640, 30), red, 12));
    EXPECT_FALSE(near(pixel(soft, 640, 30), red, 40));

    // The compositor gone: the failure is logged once and the chain moves on.
    sway.stop();
    lines.clear();
    EXPECT_FALSE(capture_all_monitors(capturer, system_clock(), 95, false));
    EXPECT_FALSE(capture_all_monitors(capturer, system_clock(), 95, false));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("capture.screenshots="));
    EXPECT_THAT(lines[0], ::testing::HasSubstr("wlr-screencopy failed: "));
    EXPECT_NE(desktop.screens()->current(), activity::SourceKind::wlr_screencopy);
}

}  // namespace
}  // namespace quorvin::screenshot
