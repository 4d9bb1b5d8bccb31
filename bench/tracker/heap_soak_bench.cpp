// A long day of tracking in one process, for memory that grows with time: 100,000 capture ticks
// (about 55 hours at a 2 s tick) on a manual clock, with the segment logic, the writes to a
// durable buffer file and the run's upload pace draining it to a fake server that acknowledges
// every upload. Window titles change as a working day's do (a few applications, new documents
// and pages all the time) with pauses, idle breaks and a locked screen, so segments close,
// application usage is recorded and both are uploaded and deleted again.
//   heap_growth_kb_per_100k_ticks  heap in use (glibc's mallinfo2 uordblks + hblkhd: every live
//                                  malloc block of the process in every arena and every large
//                                  mapped one, SQLite's page cache and statements included)
//                                  after the last tick minus after the first 1,000
//   sqlite_heap_growth_kb          the part of that SQLite reports as its own (sqlite3_memory_used)
//   heap_in_use_kb                 heap in use after the first 1,000 ticks, for scale
// Needs no desktop: the sampler and the server are fakes.

#include <malloc.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/log.hpp"
#include "local_db/open.hpp"
#include "support/temp_dir.hpp"
#include "sync/upload_schedule.hpp"
#include "tracker/capture_loop.hpp"
#include "tracker/tracker.hpp"
#include "tracker/tracker_fakes.hpp"

namespace {

using namespace quorvin;
using namespace std::chrono_literals;

constexpr int total_ticks = 100'000;
constexpr int settle_ticks = 1'000;
constexpr const char* workspace = "ws-soak";

// The server's side of every upload: a success, nothing kept but a count.
class AcknowledgingServer final : public HttpTransport {
  public:
    Result<HttpResponse> send(const HttpRequest& request) override {
        ++requests;
        if (request.url.ends_with("/app-usage")) {
            const auto rows =
                Json::parse(request.body.value_or("{}")).value("items", Json::array());
            const auto n = std::to_string(rows.size());
            return HttpResponse{
                200, R"({"received":)" + n + R"(,"inserted":)" + n + R"(,"duplicates":0})", {}};
        }
        return HttpResponse{201, R"({"id":"entry"})", {}};
    }
    std::uint64_t requests = 0;
};

// A working day's desktop, decided by the tick number alone so every run is the same: a new
// window every 4 to 40 s, a document or page name that is new most of the time, a 20-minute
// idle break every 3 hours (its second half behind the locked screen) and a 2-minute pause
// every 25 minutes.
struct Desktop {
    std::string app;
    std::string title;
    std::uint64_t idle_seconds = 0;
    bool locked = false;
};

Desktop desktop_at(int tick, std::uint64_t& window_counter) {
    static constexpr std::array apps = {
        "code",  "firefox",  "org.gnome.Terminal", "thunderbird", "libreoffice-writer",
        "slack", "keepassxc"};
    const int day_tick = tick % 5400;  // 3 hours
    if (day_tick >= 4800) {
        return {"gnome-shell", "Activities", static_cast<std::uint64_t>(day_tick - 4800) * 2,
                day_tick >= 5100};
    }
    if (tick % 750 >= 690)  // a 25-minute stretch ends with 2 minutes away
        return {"code", "main.cpp \xE2\x80\x94 quorvin",
                static_cast<std::uint64_t>(tick % 750 - 690) * 2};
    const std::uint64_t n = window_counter;
    const auto& app = apps[(n * 5 + n / 3) % apps.size()];
    // Every third window goes back to a document seen before; the others are new.
    const std::uint64_t doc = n % 3 == 0 ? n / 3 % 40 : n;
    return {app, "document " + std::to_string(doc) + " \xE2\x80\x94 " + app, 0};
}

// Length of the n-th window's stay, in ticks: 2 to 20.
int stay_ticks(std::uint64_t n) {
    return 2 + static_cast<int>((n * 7919) % 19);
}

// Every arena's blocks in use plus the large blocks glibc maps one by one.
std::size_t heap_in_use() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

int run() {
    // Thousands of routine info lines ("sync: 1 uploaded") would only fill the output.
    for (const auto module : {log::tracker, log::sync})
        log::get(module).set_level(spdlog::level::warn);

    testing::TempDir dir;
    testing::ManualClock clock(from_unix_seconds(1'767'254'400));  // 2026-01-01 08:00
    Tracker tracker(open_local_buffer(dir / "desktop-agent", clock));
    if (!tracker.buffer.lock()->persistent()) {
        std::fprintf(stderr, "the buffer file could not be opened\n");
        return 1;
    }
    {
        auto state = tracker.state.lock();
        state->running = true;
        state->workspace_id = workspace;
        state->keystrokes = activity::make_input_counter();
        state->mouse_events = activity::make_input_counter();
    }
    const AppUsagePolicy policy{.enabled = true,
                                .collect_domains = true,
                                .collect_window_titles = true,
                                .collect_input_activity = false};
    auto policy_cell = std::make_shared<PolicyCell>();
    policy_cell->set(policy);

    testing::FakeSampler sampler(clock);
    testing::FakeListenerStarter starter;
    CaptureLoopConfig config{.workspace_id = workspace,
                             .assignment = {"proj", "task", std::nullopt, true},
                             .period = 2s,
                             .idle_threshold_seconds = 300,
                             .policy = policy_cell};
    CaptureLoop loop(tracker, config, sampler, starter, clock);

    auto server = std::make_shared<AcknowledgingServer>();
    SyncDeps sync([server]() -> Result<std::shared_ptr<HttpTransport>> { return server; },
                  [policy](const SyncContext&) -> Result<AppUsagePolicy> { return policy; }, clock);
    UploadSchedule uploads(
        tracker.sync_targets(),
        BackgroundSyncDeps(std::move(sync),
                           {.settings = [] { return Result<AgentSettings>(default_settings()); },
                            .token = [] { return Result<std::optional<std::string>>("token"); }}));
    SyncContext context;
    context.base_url = "http://server.test/api";
    context.workspace_id = workspace;
    context.bearer_token = "token";
    context.default_project_id = "proj";
    uploads.start_background();
    uploads.begin_run({.context = context, .period = 10s, .policy = policy_cell});
    loop.begin();

    std::uint64_t window_counter = 0;
    int window_left = stay_ticks(0);
    std::size_t heap_settled = 0;
    sqlite3_int64 sqlite_settled = 0;
    for (int tick = 0; tick < total_ticks; ++tick) {
        if (--window_left == 0)
            window_left = stay_ticks(++window_counter);
        const Desktop now = desktop_at(tick, window_counter);
        sampler.show(now.app, now.title, now.idle_seconds);
        tracker.state.lock()->locked = now.locked;
        clock.advance(config.period);
        loop.tick();
        if (uploads.next_due() <= clock.steady_now())
            uploads.tick();
        // What the tray's tooltip and the pages read.
        (void)status_snapshot(tracker);
        if (tick + 1 == settle_ticks) {
            heap_settled = heap_in_use();
            sqlite_settled = sqlite3_memory_used();
        }
    }

    const auto counts = tracker.buffer.lock()->spool_counts(workspace);
    if (!counts || server->requests < 1000) {
        std::fprintf(stderr, "the drains did not run: %llu requests\n",
                     static_cast<unsigned long long>(server->requests));
        return 1;
    }
    if (counts->segments + counts->app_usage > 200) {
        std::fprintf(stderr, "the buffer was not drained: %u segments, %u usage rows left\n",
                     counts->segments, counts->app_usage);
        return 1;
    }
    const double growth_kb =
        (static_cast<double>(heap_in_use()) - static_cast<double>(heap_settled)) / 1024;
    const double sqlite_kb = static_cast<double>(sqlite3_memory_used() - sqlite_settled) / 1024;
    std::printf("bench heap_growth_kb_per_100k_ticks %.1f KB\n", growth_kb);
    std::printf("bench sqlite_heap_growth_kb %.1f KB\n", sqlite_kb);
    std::printf("bench heap_in_use_kb %.0f KB\n", static_cast<double>(heap_settled) / 1024);
    std::fprintf(stderr, "%d ticks, %llu windows, %llu upload requests\n", total_ticks,
                 static_cast<unsigned long long>(window_counter),
                 static_cast<unsigned long long>(server->requests));
    return 0;
}

}  // namespace

// A fixture that cannot be built throws: the uncaught exception ends the bench with its message.
int main() {
    return run();
}
