#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvin {

struct WindowProcessOptions {
    // The window program and its arguments; it finds the channel on descriptor 3.
    std::vector<std::string> argv;
    // Its environment ("NAME=value"); empty: this process's own.
    std::vector<std::string> env;
    // How long every window stays hidden before the window process is ended.
    std::chrono::milliseconds grace{5000};
    // Never ended while the agent runs (automation: the driver's session lives in it).
    bool keep_alive = false;
    // How long an operation waits for the window process.
    std::chrono::milliseconds answer_within{std::chrono::seconds(30)};
};

// The agent's side of its window process: the web engine, its windows and pages live in a child
// process that exists only while a window is shown (and a few seconds after), so that the agent
// alone stays small in the tray. Starts it on demand, carries window operations and events to
// it, runs the commands its pages send, and ends it once every window has been hidden for the
// grace period with nothing in flight. Safe from any thread.
class WindowProcess {
  public:
    // Called for each command of a page, from the channel's thread; `answer` may be called
    // later from any thread.
    using Answer = std::function<void(bool ok, Json value)>;
    using Invoke = std::function<void(std::string name, Json args, Answer answer)>;

    WindowProcess(WindowProcessOptions options, Invoke invoke);
    ~WindowProcess();
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;

    // Starts the window process unless it runs.
    Status start();
    // A window operation ("show", "hide", "focus", "center", "visible") on window `label`.
    // `start`: start the window process first when none runs; otherwise answers nullopt then.
    Result<std::optional<Json>> window_op(std::string_view label, std::string_view op, bool start);
    // Sends an event to the pages of one window (or of all when `label` is empty); dropped
    // while no window process runs: the pages fetch the state when they load.
    void emit(std::string_view label, std::string_view event, const Json& payload);

    // The running window process, or -1.
    pid_t pid() const;

  private:
    Status start_locked();
    void read_channel(std::stop_token stop, int fd, pid_t pid, std::uint64_t generation);
    void handle(const Json& message, int fd, std::uint64_t generation);
    // Nothing shown or in flight, and no need to keep the process: it may end after the grace.
    bool idle_locked() const;
    bool may_end_locked(std::chrono::steady_clock::time_point now) const;
    void end_locked(const char* why);
    // How long the channel's thread may sleep: until what waits to be written is tried again or
    // counts as stalled, or the window process may end; -1 while none can come without a
    // message or a wake. Nothing waiting, it never polls: a window left open all day costs
    // nothing between messages.
    int sleep_ms_locked(std::chrono::steady_clock::time_point now) const;
    // Wakes the channel's thread to look again at what is due; from any thread, lock or not.
    void wake() const;
    // Queues a message for the channel's thread to write; nothing waits for the socket under
    // the lock.
    void send_locked(const Json& message);
    // Writes what the socket takes now; false when the other end has gone.
    bool flush_locked(int fd, std::chrono::steady_clock::time_point now);

    WindowProcessOptions options_;
    Invoke invoke_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    pid_t pid_ = -1;
    std::uint64_t generation_ = 0;
    std::uint64_t next_request_ = 1;
    std::map<std::uint64_t, std::shared_ptr<std::promise<Result<Json>>>> pending_;
    int commands_in_flight_ = 0;
    bool any_visible_ = false;
    std::chrono::steady_clock::time_point hidden_since_;
    // What waits to be written, and when the socket last took some of it.
    std::string outbox_;
    std::chrono::steady_clock::time_point written_at_;
    // Wakes the channel's thread when the outbox fills.
    int wake_ = -1;
    std::jthread reader_;
};

}  // namespace quorvin
