// One full capture of a 1920x1080 output to pixels in memory (before blur and JPEG), median of
// 30 after 3 of warm-up, per Wayland source: screencopy on a headless sway of the bench's own.
// Prints "bench <name> <value> <unit>" lines.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "screenshot/wayland/screencopy_capturer.hpp"
#include "support/headless_compositor.hpp"

namespace {

using namespace quorvin;
using Clock = std::chrono::steady_clock;

// Negative when a capture failed.
double median_capture_ms(screenshot::ScreenCapturer& capturer) {
    std::vector<double> costs;
    for (int i = 0; i < 33; ++i) {
        const auto start = Clock::now();
        auto monitors = capturer.list_monitors();
        if (!monitors || monitors->empty())
            return -1;
        auto image = capturer.capture(monitors->front());
        if (!image || image->width != 1920 || image->height != 1080) {
            std::fprintf(stderr, "screencopy: %s\n",
                         image ? "not 1920x1080" : image.error().chain().c_str());
            return -1;
        }
        if (i >= 3)
            costs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(costs);
    return costs[costs.size() / 2];
}

int screencopy() {
    testing::HeadlessCompositor sway;
    if (!sway.run({"swaymsg", "output HEADLESS-1 resolution 1920x1080"}))
        return 1;
    auto window = sway.open_window("org.test.Bench", "Bench Window", "#3060a0");
    auto capturer = screenshot::wayland::open_screencopy_capturer(sway.socket().string());
    if (!capturer) {
        std::fprintf(stderr, "screencopy: %s\n", capturer.error().chain().c_str());
        return 1;
    }
    const double ms = median_capture_ms(**capturer);
    if (ms < 0)
        return 1;
    std::printf("bench screenshot_wayland_ms_screencopy %.1f ms\n", ms);
    return 0;
}

}  // namespace

int main() {
    return screencopy();
}
