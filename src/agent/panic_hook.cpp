#include "agent/panic_hook.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "core/paths.hpp"
#include "core/startup_log.hpp"
#include "core/time.hpp"

namespace quorvin {
namespace {

std::terminate_handler previous_terminate = nullptr;
std::atomic<bool> recorded{false};

// Resolved once at install time: a signal handler may not allocate or read the environment.
char signal_log_dir[4096];
char signal_log_path[4096];

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::string thread_name() {
    char name[32] = "<unnamed>";
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

void record(std::string_view location, std::string_view message) {
    if (recorded.exchange(true))
        return;
    append_startup_line(std::string("PANIC at ") + std::string(location) + ": " +
                        std::string(message));
}

std::string current_exception_message() {
    const auto error = std::current_exception();
    if (!error)
        return "<non-string panic payload>";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text;
    } catch (...) {
    }
    return "<non-string panic payload>";
}

void on_terminate() {
    record("<unknown location>", current_exception_message());
    if (previous_terminate)
        previous_terminate();
    std::abort();
}

// Async-signal-safe: fixed buffers, write(2) only.
void append_raw(char* buffer, std::size_t& used, std::size_t size, const char* text) {
    while (*text && used + 1 < size)
        buffer[used++] = *text++;
}

void on_fatal_signal(int signal_number) {
    if (!recorded.exchange(true) && signal_log_path[0] != '\0') {
        char line[256];
        std::size_t used = 0;
        char digits[24];
        int n = 0;
        std::int64_t secs = ::time(nullptr);
        if (secs < 0)
            secs = 0;
        do {
            digits[n++] = char('0' + secs % 10);
            secs /= 10;
        } while (secs > 0 && n < 23);
        while (n > 0 && used + 1 < sizeof line)
            line[used++] = digits[--n];
        append_raw(line, used, sizeof line, " PANIC at <unknown location>: fatal signal ");
        const char* name = sigabbrev_np(signal_number);
        append_raw(line, used, sizeof line, "SIG");
        append_raw(line, used, sizeof line, name ? name : "?");
        append_raw(line, used, sizeof line, "\n");
        ::mkdir(signal_log_dir, 0777);
        const int fd = ::open(signal_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            [[maybe_unused]] auto written = ::write(fd, line, used);
            ::close(fd);
        }
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void install_panic_hook() {
    if (const auto dirs = resolve_dirs()) {
        const std::string dir = dirs->log_dir.string();
        const std::string path = (dirs->log_dir / "startup.log").string();
        if (path.size() < sizeof signal_log_path) {
            std::strcpy(signal_log_dir, dir.c_str());
            std::strcpy(signal_log_path, path.c_str());
        }
    }
    previous_terminate = std::set_terminate(on_terminate);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal_number : fatal_signals)
        sigaction(signal_number, &action, nullptr);
}

void panic(std::string_view message, std::source_location location) {
    const std::string where =
        std::string(location.file_name()) + ":" + std::to_string(location.line());
    record(where, message);
    std::string report =
        "thread '" + thread_name() + "' panicked at " + where + ":\n" + std::string(message) + "\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, report.data(), report.size());
    std::abort();
}

}  // namespace quorvin
