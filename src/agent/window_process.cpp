#include "agent/window_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "channel/messages.hpp"
#include "core/log.hpp"

extern char** environ;

namespace quorvin {
namespace {

constexpr const char* ended_text = "the window process ended";
// The descriptor the window process finds its end of the channel on.
constexpr int channel_fd = 3;
// A window process that takes nothing of what is queued for this long is ended: it hangs.
constexpr std::chrono::seconds stalled_limit{5};
// A unix stream socket reports room only once three quarters of its buffer are free, while a
// send goes through with less: what waits to be written is tried again this often meanwhile.
constexpr std::chrono::milliseconds send_retry{50};

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Waits a short while for the ended window process, then kills it: it ends as soon as it sees
// its channel closed, so this only matters for one that hangs.
void reap(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

WindowProcess::WindowProcess(WindowProcessOptions options, Invoke invoke)
    : options_(std::move(options)),
      invoke_(std::move(invoke)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WindowProcess::~WindowProcess() {
    {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0)
            end_locked("the agent ends");
    }
    reader_ = {};  // stops and joins
    if (wake_ >= 0)
        ::close(wake_);
}

Status WindowProcess::start() {
    std::lock_guard lock(mutex_);
    return start_locked();
}

Status WindowProcess::start_locked() {
    if (fd_ >= 0)
        return {};
    // The previous reader has left its locked part (it cleared fd_); it only reaps its child.
    reader_ = {};
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return fail("window process: {}", os_error_text(errno));
    if (fds[1] == channel_fd) {
        // dup2 onto itself would keep close-on-exec set.
        const int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, channel_fd + 1);
        ::close(fds[1]);
        fds[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], channel_fd);
    posix_spawn_file_actions_addclosefrom_np(&actions, channel_fd + 1);
    std::vector<std::string> argv = options_.argv;
    std::vector<std::string> env = options_.env;
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(),
                                 env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return fail("window process {}: {}", options_.argv.front(), os_error_text(rc));
    }
    fd_ = fds[0];
    pid_ = pid;
    ++generation_;
    any_visible_ = false;
    hidden_since_ = written_at_ = std::chrono::steady_clock::now();
    outbox_.clear();
    log::get().info("window.process started pid={}", pid);
    reader_ = std::jthread([this, fd = fd_, pid, generation = generation_](std::stop_token stop) {
        read_channel(std::move(stop), fd, pid, generation);
    });
    return {};
}

void WindowProcess::end_locked(const char* why) {
    log::get().info("window.process ended pid={} ({})", pid_, why);
    ::shutdown(fd_, SHUT_RDWR);  // the window process sees the end of its channel and exits
    fd_ = -1;
    pid_ = -1;
    outbox_.clear();
    commands_in_flight_ = 0;
    for (auto& [id, promise] : pending_)
        promise->set_value(fail(ended_text));
    pending_.clear();
}

bool WindowProcess::idle_locked() const {
    return !options_.keep_alive && !any_visible_ && pending_.empty() && commands_in_flight_ == 0;
}

bool WindowProcess::may_end_locked(std::chrono::steady_clock::time_point now) const {
    return idle_locked() && now - hidden_since_ >= options_.grace;
}

int WindowProcess::sleep_ms_locked(std::chrono::steady_clock::time_point now) const {
    std::optional<std::chrono::steady_clock::time_point> due;
    if (!outbox_.empty())
        due = std::min(written_at_ + stalled_limit, now + send_retry);
    if (idle_locked()) {
        const auto ends = hidden_since_ + options_.grace;
        due = due ? std::min(*due, ends) : ends;
    }
    if (!due)
        return -1;
    // Rounded up: waking a moment early would only find nothing due and sleep again at once.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(wait, 0, std::numeric_limits<int>::max()));
}

void WindowProcess::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto woken = ::write(wake_, &one, sizeof one);
}

void WindowProcess::send_locked(const Json& message) {
    if (fd_ < 0)
        return;
    if (outbox_.empty())
        written_at_ = std::chrono::steady_clock::now();
    outbox_ += message_line(message);
    wake();
}

bool WindowProcess::flush_locked(int fd, std::chrono::steady_clock::time_point now) {
    while (!outbox_.empty()) {
        const ssize_t n = ::send(fd, outbox_.data(), outbox_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        outbox_.erase(0, static_cast<std::size_t>(n));
        written_at_ = now;
    }
    return true;
}

// The channel's thread: reads what the window process sends, writes what is queued for it, and
// ends it when it may.
void WindowProcess::read_channel(std::stop_token stop, int fd, pid_t pid,
                                 std::uint64_t generation) {
    MessageReader reader;
    char buffer[16384];
    const std::stop_callback woken_to_stop(stop, [this] { wake(); });
    while (!stop.stop_requested()) {
        short events = POLLIN;
        int sleep_ms = -1;
        {
            std::lock_guard lock(mutex_);
            if (generation_ == generation && fd_ == fd && !outbox_.empty())
                events |= POLLOUT;
            sleep_ms = sleep_ms_locked(std::chrono::steady_clock::now());
        }
        pollfd watched[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(watched, 2, sleep_ms);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (watched[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(wake_, &count, sizeof count);
        }
        if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                std::lock_guard lock(mutex_);
                if (generation_ == generation && fd_ == fd)
                    end_locked("it closed the channel");
                break;
            }
            for (const Json& message : reader.feed(std::string_view(buffer, std::size_t(n))))
                handle(message, fd, generation);
        }
        std::lock_guard lock(mutex_);
        if (generation_ != generation || fd_ != fd)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (!flush_locked(fd, now)) {
            end_locked("it closed the channel");
            break;
        }
        if (!outbox_.empty() && now - written_at_ >= stalled_limit) {
            end_locked("it stopped reading");
            break;
        }
        if (may_end_locked(now)) {
            end_locked("every window hidden");
            break;
        }
    }
    ::close(fd);
    reap(pid);
}

void WindowProcess::handle(const Json& message, int fd, std::uint64_t generation) {
    const std::string type = message.value("t", "");
    if (type == "invoke") {
        {
            std::lock_guard lock(mutex_);
            if (generation_ != generation)
                return;
            ++commands_in_flight_;
        }
        Json route = {{"t", "answer"},
                      {"w", message.value("w", "")},
                      {"d", message.value("d", Json())},
                      {"id", message.value("id", Json())}};
        const auto name = message.value("name", "");
        invoke_(name, message.value("args", Json::object()),
                [this, fd, generation, route = std::move(route)](bool ok, Json value) mutable {
                    std::lock_guard lock(mutex_);
                    if (generation_ != generation || fd_ != fd)
                        return;  // the page that asked has gone with its process
                    --commands_in_flight_;
                    route["ok"] = ok;
                    route["v"] = std::move(value);
                    send_locked(route);
                });
    } else if (type == "reply") {
        std::lock_guard lock(mutex_);
        const auto found = pending_.find(message.value("rid", std::uint64_t{0}));
        if (found == pending_.end())
            return;
        const Json value = message.value("v", Json());
        if (message.value("ok", false))
            found->second->set_value(value);
        else
            found->second->set_value(
                fail(value.is_string() ? value.get<std::string>() : value.dump()));
        pending_.erase(found);
    } else if (type == "visible") {
        std::lock_guard lock(mutex_);
        any_visible_ = message.value("any", false);
        if (!any_visible_)
            hidden_since_ = std::chrono::steady_clock::now();
    }
}

Result<std::optional<Json>> WindowProcess::window_op(std::string_view label, std::string_view op,
                                                     bool start) {
    // A window process that ends while the operation waits is started once more.
    for (int attempt = 0;; ++attempt) {
        std::future<Result<Json>> outcome;
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex_);
            if (fd_ < 0 && !start)
                return std::optional<Json>();
            if (auto started = start_locked(); !started)
                return std::unexpected(std::move(started.error()));
            id = next_request_++;
            auto promise = std::make_shared<std::promise<Result<Json>>>();
            outcome = promise->get_future();
            pending_[id] = std::move(promise);
            send_locked({{"t", "op"}, {"rid", id}, {"w", label}, {"op", op}});
        }
        if (outcome.wait_for(options_.answer_within) != std::future_status::ready) {
            std::lock_guard lock(mutex_);
            pending_.erase(id);
            wake();  // nothing awaited may let the window process end
            return fail("the window process did not answer `{}`", op);
        }
        auto result = outcome.get();
        if (result)
            return std::optional<Json>(std::move(*result));
        if (!start || attempt > 0 || result.error().message() != ended_text)
            return std::unexpected(std::move(result.error()));
    }
}

void WindowProcess::emit(std::string_view label, std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    send_locked(
        {{"t", "emit"}, {"w", label.empty() ? Json() : Json(label)}, {"e", event}, {"p", payload}});
}

pid_t WindowProcess::pid() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

}  // namespace quorvin
