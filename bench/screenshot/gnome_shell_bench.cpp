// One full capture of a 1920x1080 GNOME Shell output to RGBA pixels in memory, through this
// project's Shell extension: the Shell's shot, the hand-over and the decoding, before blur and
// JPEG. Headless GNOME Shell of the bench's own, with a test window open. Prints "bench <name>
// <value> <unit>" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "screenshot/gnome/gnome_shell_screen_capturer.hpp"
#include "support/headless_compositor.hpp"

namespace {

using namespace quorvin;
using Clock = std::chrono::steady_clock;

}  // namespace

int main() {
    testing::HeadlessCompositor shell(testing::HeadlessCompositor::Kind::gnome_shell,
                                      {"1920x1080"});
    shell.join_session();
    auto window = shell.open_window("org.test.Bench", "Bench Window");
    testing::eventually([&] { return shell.focus("Bench Window"); }, std::chrono::seconds(30));
    auto capturer = screenshot::open_gnome_shell_screen_capturer();
    if (!capturer) {
        std::fprintf(stderr, "the GNOME Shell capturer did not open: %s\n",
                     capturer.error().chain().c_str());
        return 1;
    }
    auto monitors = (*capturer)->list_monitors();
    if (!monitors || monitors->empty() || (*monitors)[0].width != 1920) {
        std::fprintf(stderr, "the Shell has no 1920x1080 monitor\n");
        return 1;
    }
    // Median of 15 captures after 2 of warm-up.
    std::vector<double> costs;
    for (int i = 0; i < 17; ++i) {
        const auto start = Clock::now();
        auto image = (*capturer)->capture((*monitors)[0]);
        if (!image || image->width != 1920 || image->height != 1080) {
            std::fprintf(stderr, "a capture failed: %s\n",
                         image ? "wrong size" : image.error().chain().c_str());
            return 1;
        }
        if (i >= 2)
            costs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(costs);
    std::printf("bench screenshot_wayland_ms_gnome_extension %.1f ms\n", costs[costs.size() / 2]);
    return 0;
}
