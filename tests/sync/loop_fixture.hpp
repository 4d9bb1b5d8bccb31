#pragma once

#include <memory>

#include "settings/settings.hpp"
#include "status/screenshot_notices.hpp"
#include "status/status_board.hpp"
#include "support/manual_clock.hpp"
#include "sync/background_sync.hpp"
#include "sync/connectivity.hpp"
#include "sync/sync_deps.hpp"
#include "sync_fixtures.hpp"

namespace quorvin::testing {

// What the sync loops work on, over an in-memory buffer: a status board, a fake HTTP client, a
// fake policy server, a manual clock, a connectivity probe on a fake source and announcements
// of uploaded screenshots.
class LoopFixture {
  public:
    SyncDeps deps() {
        SyncDeps deps(
            clients.source(),
            [this](const SyncContext& context) -> Result<AppUsagePolicy> {
                ++policy_fetches;
                EXPECT_EQ(context.workspace_id, workspace);
                return policy_answer;
            },
            clock);
        deps.connectivity = probe;
        deps.screenshots_uploaded = [this](std::uint32_t n) { notices.announce(n); };
        return deps;
    }
    SyncTargets targets() { return {buffer, board}; }
    // The same with the settings and the token the background pace reads.
    BackgroundSyncDeps background_deps() {
        return BackgroundSyncDeps(
            deps(), {.settings = [this]() -> Result<AgentSettings> {
                         ++settings_reads;
                         return settings;
                     },
                     .token = [this]() -> Result<std::optional<std::string>> { return token; }});
    }

    TrackerStatus status() { return board.snapshot(); }
    std::size_t requests_to(std::string_view path) const {
        std::size_t n = 0;
        for (const auto& request : clients.http->requests())
            n += request.url.ends_with(path) ? 1 : 0;
        return n;
    }

    TempDir dir;
    Guarded<LocalBuffer> buffer{must(LocalBuffer::open_in_memory(dir / "captures"))};
    StatusBoard board;
    ScreenshotNotices notices;
    // Tests drive the loops from their own thread, so the buffer is used without its lock.
    LocalBuffer& unlocked_buffer = *buffer.lock();
    BufferRows rows{buffer};
    FakeClients clients;
    ManualClock clock;
    std::shared_ptr<FakeConnectivity> network = std::make_shared<FakeConnectivity>();
    std::shared_ptr<ConnectivityProbe> probe =
        std::make_shared<ConnectivityProbe>(network, std::chrono::milliseconds(2000));
    int policy_fetches = 0;
    Result<AppUsagePolicy> policy_answer = AppUsagePolicy{};
    AgentSettings settings = [] {
        AgentSettings s = default_settings();
        s.api_base_url = "http://sync.test/api";
        s.workspace_id = workspace;
        s.default_project_id = "p-default";
        return s;
    }();
    std::optional<std::string> token = "agent-token";
    int settings_reads = 0;
};

}  // namespace quorvin::testing
