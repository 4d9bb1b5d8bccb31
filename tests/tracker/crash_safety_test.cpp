// A tracking process killed with SIGKILL, then the next launch of its buffer: what the checkpoint
// saves, and that a segment is never booked twice. The child tracks on a fake clock with ticks
// called by hand; the buffer is a real file opened the way the agent opens it at start-up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "core/paths.hpp"
#include "local_db/buffer_fixtures.hpp"
#include "local_db/housekeeping.hpp"
#include "local_db/open.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "tracker/capture_loop.hpp"
#include "tracker_fakes.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::FakeListenerStarter;
using testing::FakeSampler;
using testing::ManualClock;

constexpr const char* workspace = "ws-crash";
constexpr std::chrono::seconds tick_period{2};

// ---- The agent's side: a launch of the buffer, and a run ticking on a fake clock.

// What start-up does with the buffer: open agent.db in the per-user data directory, then run the
// housekeeping that recovers an interrupted segment.
struct Launch {
    LocalBuffer buffer;
    HousekeepingReport report;
};

Launch launch() {
    auto dirs = resolve_dirs();
    LocalBuffer buffer =
        open_local_buffer(dirs ? std::optional(dirs->data_dir) : std::nullopt, system_clock());
    HousekeepingReport report = run_startup_housekeeping(buffer);
    return {std::move(buffer), report};
}

// A running tracker whose capture loop ticks when told to, every tick 2 s later on its clock.
// Remembers the checkpoint id each segment had, by start, as a crash would have left it.
class TrackingRun {
  public:
    TrackingRun(Launch launched, SystemTime clock_start)
        : clock_(clock_start), tracker_(std::move(launched.buffer)) {
        auto state = tracker_.state.lock();
        state->running = true;
        state->workspace_id = workspace;
        state->keystrokes = activity::make_input_counter();
        state->mouse_events = activity::make_input_counter();
        loop_.begin();
    }

    void tick_in(const std::string& app, const std::string& title, int ticks = 1) {
        sampler_.show(app, title);
        for (int i = 0; i < ticks; ++i) {
            clock_.advance(tick_period);
            loop_.tick();
            note_checkpoint();
        }
    }

    const std::map<std::int64_t, std::string>& checkpoint_ids() const { return checkpoint_ids_; }

  private:
    static CaptureLoopConfig loop_config() {
        CaptureLoopConfig config;
        config.workspace_id = workspace;
        config.assignment.project_id = "proj";
        config.assignment.task_id = "task";
        config.assignment.description = "desc";
        config.assignment.billable = true;
        config.period = tick_period;
        config.idle_threshold_seconds = 300;
        config.policy = std::make_shared<PolicyCell>();
        return config;
    }

    void note_checkpoint() {
        auto state = tracker_.state.lock();
        if (!state->open_segment)
            return;
        const std::int64_t start = unix_seconds(state->open_segment->started_at);
        auto id = tracker_.buffer.lock()->find_checkpoint_id(workspace, start);
        if (!id)
            throw std::runtime_error(id.error().chain());
        if (*id)
            checkpoint_ids_[start] = **id;
    }

    ManualClock clock_;
    FakeSampler sampler_{clock_};
    FakeListenerStarter starter_;
    Tracker tracker_;
    CaptureLoop loop_{tracker_, loop_config(), sampler_, starter_, clock_};
    std::map<std::int64_t, std::string> checkpoint_ids_;
};

// ---- The test's side: a child process that reports through a pipe and dies of SIGKILL.

void write_line(int fd, const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Forks a child that runs `body` with the write end of a pipe (the body writes "ready" once the
// child is where the test wants to kill it) and then waits to be killed: a crashing agent is
// never warned. A failure in the child is reported as "failed: <why>" and ends it. The child
// dies with the test.
class KilledProcess {
  public:
    explicit KilledProcess(const std::function<void(int out)>& body) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(2);
            try {
                body(fds[1]);
            } catch (const std::exception& e) {
                write_line(fds[1], std::string("failed: ") + e.what());
                ::_exit(1);
            }
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        in_ = fds[0];
    }
    ~KilledProcess() {
        kill();
        ::close(in_);
    }
    KilledProcess(const KilledProcess&) = delete;
    KilledProcess& operator=(const KilledProcess&) = delete;

    // The lines the child wrote, up to and including "ready"; fewer when it failed, ended or
    // stayed silent for `timeout`.
    std::vector<std::string> wait_ready(std::chrono::milliseconds timeout = 60s) {
        std::vector<std::string> lines;
        std::string pending;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                if (lines.back() == "ready" || lines.back().starts_with("failed: "))
                    return lines;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{.fd = in_, .events = POLLIN, .revents = 0};
            if (left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return lines;
            char buffer[4096];
            const ssize_t n = ::read(in_, buffer, sizeof buffer);
            if (n <= 0)
                return lines;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // SIGKILL; answers whether that is what the child died of.
    bool kill() {
        if (pid_ <= 0)
            return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
};

// "checkpoint <start> <id>" lines: what the child saw in the checkpoint before it was killed.
std::map<std::int64_t, std::string> reported_checkpoints(const std::vector<std::string>& lines) {
    std::map<std::int64_t, std::string> ids;
    for (const auto& line : lines) {
        std::istringstream in(line);
        std::string word, id;
        std::int64_t start = 0;
        if (in >> word >> start >> id && word == "checkpoint")
            ids[start] = id;
    }
    return ids;
}

std::vector<PendingSegment> queued_by_start(LocalBuffer& buffer) {
    auto rows = buffer.pending_segments_batch(workspace, 1'000'000).value();
    std::ranges::sort(rows, {}, &PendingSegment::started_at);
    return rows;
}

std::int64_t checkpoint_rows(LocalBuffer& buffer) {
    return testing::query_int(buffer, "SELECT COUNT(*) FROM open_segment_checkpoint");
}

// What one window was in front for, in ticks of 2 s.
struct Stint {
    std::string app, title;
    int ticks;
};

// A segment as queued, in seconds after the run's clock started.
struct Span {
    std::int64_t start, end;
    bool operator==(const Span&) const = default;
};

struct KillCase {
    const char* name;
    std::vector<Stint> before_kill;
    std::optional<std::uint64_t> recovered_seconds;  // by the next launch
    std::vector<Span> queued;                        // after the next launch
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

// The loop's first checkpoint is due 30 s after it began and then every 30 s; a segment begins
// with its first sample, one tick (2 s) or more after that.
const KillCase kill_cases[] = {
    // The checkpoint of second 30 holds 28 s of the segment; the 20 s after it are lost.
    {"FiftySecondsIntoASegment", {{"editor", "notes.txt", 26}}, 28, {{2, 30}}},
    // The close moved the checkpointed segment into the queue, under the checkpoint's id.
    {"RightAfterASegmentClosed",
     {{"editor", "notes.txt", 26}, {"browser", "news", 1}},
     std::nullopt,
     {{2, 54}}},
    // The next segment gets a checkpoint (and an id) of its own: two rows, two ids.
    {"FiftySecondsIntoTheNextSegment",
     {{"editor", "notes.txt", 26}, {"browser", "news", 26}},
     36,
     {{2, 54}, {54, 90}}},
};

class KilledWhileTracking : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWhileTracking, NextLaunchQueuesEachSegmentOnceUnderItsCheckpointId) {
    const KillCase& c = GetParam();
    testing::TempHome home;
    // In the past, as a crash found at the next launch always is.
    const std::int64_t base = unix_now() - 3600;

    std::vector<std::string> lines;
    {
        KilledProcess child([&](int out) {
            TrackingRun run(launch(), from_unix_seconds(base));
            for (const auto& stint : c.before_kill)
                run.tick_in(stint.app, stint.title, stint.ticks);
            for (const auto& [start, id] : run.checkpoint_ids())
                write_line(out, fmt::format("checkpoint {} {}", start, id));
            write_line(out, "ready");
        });
        lines = child.wait_ready();
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back(), "ready") << lines.back();
        ASSERT_TRUE(child.kill());
    }
    const auto checkpoint_ids = reported_checkpoints(lines);

    testing::LogCapture log(log::tracker);
    Launch next = launch();
    ASSERT_TRUE(next.buffer.persistent());
    ASSERT_FALSE(next.buffer.secondary()) << "the killed process's lock must not outlive it";
    EXPECT_EQ(next.buffer.state(), DbState::healthy);
    ASSERT_TRUE(next.report.ran);
    EXPECT_EQ(next.report.recovered_seconds, c.recovered_seconds);
    EXPECT_EQ(next.report.discarded_checkpoint, std::nullopt);
    if (c.recovered_seconds) {
        EXPECT_NE(log.text().find(fmt::format(
                      "recovered {}s of tracking from an interrupted session; it will be synced",
                      *c.recovered_seconds)),
                  std::string::npos)
            << log.text();
    }

    const auto rows = queued_by_start(next.buffer);
    std::vector<Span> spans;
    for (const auto& row : rows) {
        spans.push_back({row.started_at - base, row.ended_at - base});
        EXPECT_EQ(row.duration_seconds, row.ended_at - row.started_at);
        EXPECT_EQ(row.project_id, "proj");
        EXPECT_EQ(row.task_id, "task");
        EXPECT_EQ(row.description, "desc");
        EXPECT_TRUE(row.billable);
        // Every checkpointed segment keeps its checkpoint's id, whichever way it was queued.
        ASSERT_TRUE(checkpoint_ids.contains(row.started_at)) << "no checkpoint seen for " << row.id;
        EXPECT_EQ(row.id, checkpoint_ids.at(row.started_at));
    }
    EXPECT_EQ(spans, c.queued);
    EXPECT_EQ(checkpoint_rows(next.buffer), 0);

    // A second launch finds nothing more to recover.
    Launch again = launch();
    EXPECT_EQ(again.report.recovered_seconds, std::nullopt);
    EXPECT_EQ(queued_by_start(again.buffer).size(), rows.size());
}

INSTANTIATE_TEST_SUITE_P(CrashSafety, KilledWhileTracking, ::testing::ValuesIn(kill_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Kills at moments nobody chose, in the middle of buffer writes too, each launch recovering what
// the previous process left: whatever survives, no second is ever booked twice.
TEST(CrashSafety, RepeatedKillsAtAnyMomentNeverBookASecondTwice) {
    testing::TempHome home;
    constexpr int rounds = 6;
    constexpr std::int64_t day = 86400;
    // Each process tracks its own day, all of them well in the past.
    const std::int64_t base = unix_now() - 10 * day;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const std::string titles[] = {"a.txt", "b.txt", "c.txt"};

    for (int round = 0; round < rounds; ++round) {
        KilledProcess child([&](int out) {
            TrackingRun run(launch(), from_unix_seconds(base + round * day));
            // Ready once the first checkpoint is written: every process leaves something behind.
            run.tick_in("editor", titles[0], 15);
            write_line(out, "ready");
            // Until killed (at most 16 h of its clock): a new window every 40 s, a checkpoint
            // every 30 s.
            for (int stint = 1; stint < 1500; ++stint)
                run.tick_in("editor", titles[stint % 3], 20);
        });
        const auto lines = child.wait_ready();
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back(), "ready") << lines.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 80));
        ASSERT_TRUE(child.kill());
    }

    Launch last = launch();
    ASSERT_TRUE(last.report.ran);
    EXPECT_EQ(checkpoint_rows(last.buffer), 0);
    const auto rows = queued_by_start(last.buffer);
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_GE(rows[i].duration_seconds, 5);
        EXPECT_EQ(rows[i].duration_seconds, rows[i].ended_at - rows[i].started_at);
        if (i > 0) {
            EXPECT_LE(rows[i - 1].ended_at, rows[i].started_at)
                << "segments " << rows[i - 1].id << " and " << rows[i].id << " overlap";
        }
    }
}

}  // namespace
}  // namespace quorvin
