// Input listener under an XTEST flood, and the cost of one activity sample on the real server.
// Runs under tools/test-session (private Xvfb).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "activity_capture/recorded_desktop.hpp"
#include "activity_capture/x11_desktop_probe.hpp"
#include "activity_capture/x_desktop.hpp"

namespace {

using namespace quorvin;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void input_flood() {
    constexpr std::uint64_t injected = 100'000;
    testing::XDesktop desktop;
    testing::RecordedDesktop recorded;
    if (!recorded.wait_recording()) {
        std::fprintf(stderr, "RECORD did not start\n");
        return;
    }
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < injected; ++i) {
        desktop.move_to(100 + static_cast<int>(i % 2), 100);  // every event moves the pointer
        if (i % 1000 == 999)
            desktop.sync();
    }
    desktop.sync();
    // Counting ends when everything arrived or nothing more arrived for two seconds.
    std::uint64_t counted = *recorded.mouse;
    auto last_change = Clock::now();
    auto finished = last_change;
    while (counted < injected && Clock::now() - last_change < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (const std::uint64_t now = *recorded.mouse; now != counted) {
            counted = now;
            last_change = finished = Clock::now();
        }
    }
    const double seconds = ms_between(start, finished) / 1000.0;
    std::printf("bench input_events_per_s %.0f events/s\n", static_cast<double>(counted) / seconds);
    std::printf("bench input_events_lost %lld events\n",
                static_cast<long long>(injected) - static_cast<long long>(counted));
}

void sample_cost() {
    using namespace std::string_literals;
    testing::XDesktop desktop;
    const auto window = desktop.create_window();
    desktop.set_text(window, "_NET_WM_NAME", "UTF8_STRING", "main.cpp \xE2\x80\x94 Code");
    desktop.set_text(window, "WM_CLASS", "STRING", "code\0Code\0"s);
    desktop.set_cardinal(window, "_NET_WM_PID", "CARDINAL", static_cast<std::uint32_t>(::getpid()));
    desktop.set_active(window);

    auto sampler = activity::make_x11_activity_sampler();
    std::vector<double> costs;
    for (int i = 0; i < 310; ++i) {
        const auto start = Clock::now();
        const auto sample = sampler->sample_activity(300, true);
        const auto end = Clock::now();
        if (sample.app_name != "Code") {
            std::fprintf(stderr, "unexpected sample\n");
            return;
        }
        if (i >= 10)  // warm-up
            costs.push_back(ms_between(start, end));
    }
    std::sort(costs.begin(), costs.end());
    std::printf("bench sample_median_ms %.3f ms\n", costs[costs.size() / 2]);
    std::printf("bench sample_worst_ms %.3f ms\n", costs.back());
}

}  // namespace

int main() {
    input_flood();
    sample_cost();
    return 0;
}
