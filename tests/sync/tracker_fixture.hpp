#pragma once

#include <memory>

#include "support/manual_clock.hpp"
#include "sync/connectivity.hpp"
#include "sync/sync_deps.hpp"
#include "sync_fixtures.hpp"
#include "tracker/tracker.hpp"

namespace quorvin::testing {

// A Tracker on an in-memory spool, with a fake HTTP client, a fake policy server, a manual
// clock and a connectivity probe on a fake source.
class TrackerFixture {
  public:
    TrackerFixture() {
        tracker.connectivity =
            std::make_shared<ConnectivityProbe>(network, std::chrono::milliseconds(2000));
    }

    SyncDeps deps() {
        return {clients.source(),
                [this](const SyncContext& context) -> Result<AppUsagePolicy> {
                    ++policy_fetches;
                    EXPECT_EQ(context.workspace_id, workspace);
                    return policy_answer;
                },
                &clock};
    }

    TrackerStatus status() { return tracker.state.lock()->status(); }
    std::size_t requests_to(std::string_view path) const {
        std::size_t n = 0;
        for (const auto& request : clients.http->requests())
            n += request.url.ends_with(path) ? 1 : 0;
        return n;
    }

    TempDir dir;
    Tracker tracker{must(LocalBuffer::open_in_memory(dir / "captures"))};
    // Tests drive the loops from their own thread, so the store is used without its lock.
    LocalBuffer& store = *tracker.buffer.lock();
    SpoolRows rows{tracker.buffer};
    FakeClients clients;
    ManualClock clock;
    std::shared_ptr<FakeConnectivity> network = std::make_shared<FakeConnectivity>();
    int policy_fetches = 0;
    Result<AppUsagePolicy> policy_answer = AppUsagePolicy{};
};

}  // namespace quorvin::testing
