// One read of each window and idle source, median of 300: the X11 probe on the session's X
// server, and the Wayland sources on headless sway, KWin and GNOME Shell of the bench's own.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "activity_capture/gnome/gnome_sources.hpp"
#include "activity_capture/kde/kwin_script_source.hpp"
#include "activity_capture/wayland/idle_notify_source.hpp"
#include "activity_capture/wayland/wlr_toplevel_source.hpp"
#include "activity_capture/x11_desktop_probe.hpp"
#include "activity_capture/x_desktop.hpp"
#include "support/headless_compositor.hpp"

namespace {

using namespace quorvin;
using Clock = std::chrono::steady_clock;

// Median of 300 calls after 10 of warm-up; negative when a call failed.
double median_ms(const std::function<bool()>& read) {
    std::vector<double> costs;
    for (int i = 0; i < 310; ++i) {
        const auto start = Clock::now();
        if (!read())
            return -1;
        if (i >= 10)
            costs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(costs);
    return costs[costs.size() / 2];
}

void report(const char* name, double ms) {
    if (ms < 0)
        std::fprintf(stderr, "%s: a read failed\n", name);
    else
        std::printf("bench %s %.4f ms\n", name, ms);
}

void x11_probes() {
    testing::XDesktop desktop;
    const auto window = desktop.create_window();
    desktop.set_text(window, "_NET_WM_NAME", "UTF8_STRING", "notes.txt");
    desktop.set_active(window);
    activity::X11DesktopProbe probe;
    // The probe reads both on one connection; each figure is the whole reading.
    const double both = median_ms([&] { return probe.read_desktop().window.has_value(); });
    report("window_probe_ms", both);
    report("idle_probe_ms", both);
}

// The two reads of one desktop, once its window source sees the test window.
void report_pair(const char* window_name, activity::WindowSource& window, const char* idle_name,
                 activity::IdleSource& idle) {
    const auto sees_window = [&] {
        const auto focused = window.active_window();
        return focused && *focused;
    };
    testing::eventually(sees_window);
    report(window_name, median_ms(sees_window));
    report(idle_name, median_ms([&] { return idle.idle_ms().has_value(); }));
}

void sway_probes() {
    testing::HeadlessCompositor sway;
    auto window_client = sway.open_window("org.test.Bench", "Bench Window");
    auto window = activity::wayland::open_wlr_toplevel_source(sway.socket().string());
    auto idle = activity::wayland::open_kde_idle_source(sway.socket().string());
    if (!window || !idle) {
        std::fprintf(stderr, "sway sources did not open\n");
        return;
    }
    report_pair("window_probe_ms_wlr_foreign_toplevel", **window, "idle_probe_ms_kde_idle", **idle);
}

void kwin_probes() {
    testing::HeadlessCompositor kwin(testing::HeadlessCompositor::Kind::kwin);
    kwin.join_session();
    auto window_client = kwin.open_window("org.test.Bench", "Bench Window");
    auto window = activity::kde::open_kwin_script_source();
    auto idle = activity::wayland::open_ext_idle_source();
    if (!window || !idle) {
        std::fprintf(stderr, "KWin sources did not open\n");
        return;
    }
    report_pair("window_probe_ms_kwin_script", **window, "idle_probe_ms_ext_idle_notify", **idle);
}

void gnome_shell_probes() {
    testing::HeadlessCompositor shell(testing::HeadlessCompositor::Kind::gnome_shell);
    shell.join_session();
    auto window_client = shell.open_window("org.test.Bench", "Bench Window");
    testing::eventually([&] { return shell.focus("Bench Window"); });
    auto window = activity::gnome::open_shell_extension_source();
    auto idle = activity::gnome::open_mutter_idle_source();
    if (!window || !idle) {
        std::fprintf(stderr, "GNOME Shell sources did not open\n");
        return;
    }
    report_pair("window_probe_ms_gnome_shell_extension", **window,
                "idle_probe_ms_mutter_idle_monitor", **idle);
}

}  // namespace

int main() {
    x11_probes();
    sway_probes();
    kwin_probes();
    gnome_shell_probes();
    return 0;
}
