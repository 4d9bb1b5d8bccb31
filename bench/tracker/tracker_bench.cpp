// One capture tick as a running agent does it: the active window and the idle time read from the
// real X server, the segment logic, and the writes to a durable buffer file. Ticks are called
// back to back on a fake clock that moves 2 s per tick, so segments and checkpoints come due as
// they would while tracking. Runs under tools/test-session (private Xvfb).

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "activity_capture/x11_desktop_probe.hpp"
#include "activity_capture/x_desktop.hpp"
#include "local_db/open.hpp"
#include "support/temp_dir.hpp"
#include "tracker/capture_loop.hpp"
#include "tracker/tracker_fakes.hpp"

namespace {

using namespace quorvin;
using namespace std::string_literals;
using Steady = std::chrono::steady_clock;

constexpr int warm_up = 10;
constexpr int measured = 400;
constexpr int ticks_per_window = 20;  // 40 s in front, then the other window

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run() {
    testing::XDesktop desktop;
    const Window windows[] = {desktop.create_window(), desktop.create_window()};
    desktop.set_text(windows[0], "_NET_WM_NAME", "UTF8_STRING", "main.cpp \xE2\x80\x94 Code");
    desktop.set_text(windows[0], "WM_CLASS", "STRING", "code\0Code\0"s);
    desktop.set_text(windows[1], "_NET_WM_NAME", "UTF8_STRING",
                     "Release notes \xE2\x80\x94 Mozilla");
    desktop.set_text(windows[1], "WM_CLASS", "STRING", "Navigator\0firefox\0"s);

    testing::TempDir dir;
    Tracker tracker(open_local_buffer(dir / "desktop-agent"));
    if (!tracker.buffer.lock()->persistent()) {
        std::fprintf(stderr, "the buffer file could not be opened\n");
        return 1;
    }
    {
        auto state = tracker.state.lock();
        state->running = true;
        state->workspace_id = "ws-bench";
        state->keystrokes = activity::make_input_counter();
        state->mouse_events = activity::make_input_counter();
    }
    // The agent's X11 sampler is this probe and sampler on the system clock.
    testing::ManualClock clock(from_unix_seconds(unix_now()));
    activity::X11DesktopProbe probe;
    activity::DesktopActivitySampler sampler(probe, clock);
    testing::FakeListenerStarter starter;
    CaptureLoopConfig config;
    config.workspace_id = "ws-bench";
    config.assignment.project_id = "proj";
    config.policy = std::make_shared<PolicyCell>();
    CaptureLoop loop(tracker, config, sampler, starter, clock);
    loop.begin();

    std::vector<double> all, writing;
    sqlite3* db = tracker.buffer.lock()->database().handle();
    for (int i = 0; i < warm_up + measured; ++i) {
        if (i % ticks_per_window == 0) {
            desktop.set_active(windows[(i / ticks_per_window) % 2]);
            desktop.move_to(100 + i % 2, 100);  // keeps the X idle time below the threshold
            desktop.sync();
        }
        clock.advance(config.period);
        const int changes_before = sqlite3_total_changes(db);
        const auto start = Steady::now();
        loop.tick();
        const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
        if (i < warm_up)
            continue;
        all.push_back(ms);
        if (sqlite3_total_changes(db) != changes_before)
            writing.push_back(ms);
    }

    const auto queued = tracker.buffer.lock()->pending_segment_count("ws-bench");
    if (!queued || *queued == 0 || writing.empty()) {
        std::fprintf(stderr, "no segment was queued: the ticks did not reach the buffer\n");
        return 1;
    }
    std::printf("bench tick_median_ms %.3f ms\n", median(all));
    std::printf("bench tick_worst_ms %.3f ms\n", *std::max_element(all.begin(), all.end()));
    // Ticks that closed a segment or wrote the checkpoint: durable commits.
    std::printf("bench tick_buffer_write_median_ms %.3f ms\n", median(writing));
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tracker bench: %s\n", e.what());
        return 1;
    }
}
