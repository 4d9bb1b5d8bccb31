#include "sync/connectivity.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "loop_fixture.hpp"
#include "sync/sync_status.hpp"

namespace quorvin {
namespace {

using namespace testing;

// Answers after the test opens the gate, noting the name of the thread that asked.
class GatedSource final : public ConnectivitySource {
  public:
    ConnectivityAnswer query() override {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::unique_lock lock(mutex_);
        thread_name_ = name;
        opened_.wait(lock, [this] { return open_; });
        return ConnectivityAnswer::offline;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    std::string thread_name() {
        std::lock_guard lock(mutex_);
        return thread_name_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::string thread_name_;
};

TEST(Connectivity, AnswerComesFromAThreadOfItsOwn) {
    auto source = std::make_shared<GatedSource>();
    source->open();
    const ConnectivityProbe probe(source);
    EXPECT_EQ(probe.check(), ConnectivityAnswer::offline);
    EXPECT_EQ(source->thread_name(), "quorvin-connect");  // the kernel keeps 15 characters
}

TEST(Connectivity, NoAnswerInTimeIsUnknown) {
    auto source = std::make_shared<GatedSource>();
    const ConnectivityProbe probe(source, std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe.check(), ConnectivityAnswer::unknown);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    source->open();  // the probe's end waits for its query
}

TEST(Connectivity, WithoutASourceOrProbeTheAnswerIsUnknown) {
    EXPECT_EQ(ConnectivityProbe(nullptr).check(), ConnectivityAnswer::unknown);
    LoopFixture f;
    SyncDeps deps = f.deps();
    deps.connectivity.reset();
    EXPECT_EQ(check_connectivity(deps), ConnectivityAnswer::unknown);
}

TEST(Connectivity, FailureKindsMapToSyncStates) {
    struct Case {
        DrainFailure failure;
        std::optional<int> status;
        ConnectivityAnswer network;
        SyncState state;
    };
    const Case cases[] = {
        {DrainFailure::refused_by_status, 401, ConnectivityAnswer::offline, SyncState::auth_issue},
        {DrainFailure::refused_by_status, 500, ConnectivityAnswer::unknown,
         SyncState::server_unavailable},
        {DrainFailure::refused_by_status, 599, ConnectivityAnswer::unknown,
         SyncState::server_unavailable},
        {DrainFailure::refused_by_status, 429, ConnectivityAnswer::offline, SyncState::retrying},
        {DrainFailure::refused_by_status, 408, ConnectivityAnswer::unknown, SyncState::retrying},
        {DrainFailure::connection_failed, std::nullopt, ConnectivityAnswer::offline,
         SyncState::offline},
        {DrainFailure::timed_out, std::nullopt, ConnectivityAnswer::offline, SyncState::offline},
        {DrainFailure::timed_out, std::nullopt, ConnectivityAnswer::online, SyncState::retrying},
        {DrainFailure::connection_failed, std::nullopt, ConnectivityAnswer::unknown,
         SyncState::retrying},
        {DrainFailure::none, std::nullopt, ConnectivityAnswer::offline, SyncState::retrying},
    };
    for (const auto& c : cases) {
        int asked = 0;
        const auto state = classify_failure(c.failure, c.status, [&] {
            ++asked;
            return c.network;
        });
        EXPECT_EQ(state, c.state) << static_cast<int>(c.failure) << " " << c.status.value_or(0);
        const bool transport =
            c.failure == DrainFailure::connection_failed || c.failure == DrainFailure::timed_out;
        EXPECT_EQ(asked, transport ? 1 : 0);
    }
}

}  // namespace
}  // namespace quorvin
