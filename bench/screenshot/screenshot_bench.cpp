// Blur and JPEG figures, and capture + JPEG of a 1920x1080 area of the X screen when a display
// is there. Prints "bench <name> <value> <unit>" lines.
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "screenshot/blur.hpp"
#include "screenshot/blurred_jpeg.hpp"
#include "screenshot/capture.hpp"
#include "screenshot/jpeg_encoder.hpp"
#include "screenshot/reference_blur.hpp"
#include "screenshot/x11_screen_capturer.hpp"

namespace {

using namespace quorvin;
using namespace quorvin::screenshot;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the whole process (all threads), in ms.
double process_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median_ms(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(ms_since(start));
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// kB of the process from /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":"))
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// Hands out one synthetic frame, the way a monitor grab would.
class SyntheticCapturer final : public ScreenCapturer {
  public:
    SyntheticCapturer(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
    Result<std::vector<Monitor>> list_monitors() override {
        return std::vector<Monitor>{{"synthetic", true, 0, 0, width_, height_}};
    }
    Result<RgbaImage> capture(const Monitor&) override {
        return RgbaImage{width_, height_, testing::patterned_image(width_, height_, 7)};
    }

  private:
    std::uint32_t width_, height_;
};

// Peak resident memory added by one blurred pass over a 3840x2160 monitor: the grab, the blur,
// the JPEG. Measured first, before other figures leave freed memory in the allocator.
void blur_4k_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before = status_kb("VmRSS");
    SyntheticCapturer capturer(3840, 2160);
    auto capture = encode_monitor(capturer, {"synthetic", true, 0, 0, 3840, 2160}, 0, 70, true,
                                  system_clock().now());
    const long peak = status_kb("VmHWM");
    if (!capture || before < 0 || peak < 0) {
        fmt::print(stderr, "blur_4k_peak_mb: measurement failed\n");
        return;
    }
    fmt::print("bench blur_4k_peak_mb {:.1f} MB\n", (peak - before) / 1024.0);
}

void blur_encode_1080p() {
    const std::uint32_t width = 1920, height = 1080;
    const auto frame = testing::patterned_image(width, height, 3);
    const int runs = 15;
    const double cpu_before = process_cpu_ms();
    const double ours =
        median_ms(runs, [&] { (void)encode_blurred_jpeg(frame, width, height, 70); });
    const double cpu_per_pass = (process_cpu_ms() - cpu_before) / runs;
    fmt::print("bench blur_encode_1080p_ms {:.1f} ms\n", ours);
    // Both cores' time per pass: what the pass costs when the machine is shared.
    fmt::print("bench blur_encode_1080p_cpu_ms {:.1f} ms\n", cpu_per_pass);

    const double blur_only = median_ms(15, [&] { (void)gaussian_blur_rgba(frame, width, height); });
    const auto start = Clock::now();
    (void)testing::reference_blur(frame, width, height);
    const double reference = ms_since(start);
    fmt::print("bench blur_1080p_ms {:.1f} ms\n", blur_only);
    fmt::print("bench blur_vs_reference_ratio {:.1f} ratio\n", reference / blur_only);
}

void capture_encode_1080p() {
    if (!std::getenv("DISPLAY")) {
        fmt::print(stderr, "capture_encode_1080p_ms: no DISPLAY, skipped\n");
        return;
    }
    X11ScreenCapturer capturer;
    const Monitor area{"bench", true, 0, 0, 1920, 1080};
    bool ok = true;
    auto once = [&] {
        ok = ok && encode_monitor(capturer, area, 0, 70, false, system_clock().now()).has_value();
    };
    once();  // connects and sets up the shared segment
    const double ms = median_ms(25, once);
    if (!ok) {
        fmt::print(stderr, "capture_encode_1080p_ms: capture failed\n");
        return;
    }
    fmt::print("bench capture_encode_1080p_ms {:.1f} ms\n", ms);
    fmt::print("bench capture_shared_memory {} bool\n", capturer.used_shared_memory() ? 1 : 0);
}

}  // namespace

int main() {
    blur_4k_peak();
    blur_encode_1080p();
    capture_encode_1080p();
    return 0;
}
