#pragma once

#include <memory>

#include "status/screenshot_notices.hpp"
#include "status/status_board.hpp"
#include "support/manual_clock.hpp"
#include "sync/connectivity.hpp"
#include "sync/sync_deps.hpp"
#include "sync_fixtures.hpp"

namespace quorvin::testing {

// What the sync loops work on, over an in-memory spool: a status board, a fake HTTP client, a
// fake policy server, a manual clock, a connectivity probe on a fake source and announcements
// of uploaded screenshots.
class LoopFixture {
  public:
    SyncDeps deps() {
        SyncDeps deps;
        deps.sync_client = clients.source();
        deps.fetch_policy = [this](const SyncContext& context) -> Result<AppUsagePolicy> {
            ++policy_fetches;
            EXPECT_EQ(context.workspace_id, workspace);
            return policy_answer;
        };
        deps.clock = &clock;
        deps.connectivity = probe;
        deps.screenshots_uploaded = [this](std::uint32_t n) { notices.announce(n); };
        return deps;
    }
    SyncTargets targets() { return {buffer, board}; }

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
    // Tests drive the loops from their own thread, so the store is used without its lock.
    LocalBuffer& store = *buffer.lock();
    SpoolRows rows{buffer};
    FakeClients clients;
    ManualClock clock;
    std::shared_ptr<FakeConnectivity> network = std::make_shared<FakeConnectivity>();
    std::shared_ptr<ConnectivityProbe> probe =
        std::make_shared<ConnectivityProbe>(network, std::chrono::milliseconds(2000));
    int policy_fetches = 0;
    Result<AppUsagePolicy> policy_answer = AppUsagePolicy{};
};

}  // namespace quorvin::testing
