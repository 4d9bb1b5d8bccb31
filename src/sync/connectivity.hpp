#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace quorvin {

enum class ConnectivityAnswer { online = 0, offline = 1, unknown = 2 };

std::string_view connectivity_answer_name(ConnectivityAnswer answer);

// What the desktop knows about the network. query() may block (a bus call, a kernel dump).
class ConnectivitySource {
  public:
    virtual ~ConnectivitySource() = default;
    virtual ConnectivityAnswer query() = 0;
};

// The desktop's own network monitor (GIO's GNetworkMonitor: NetworkManager where it runs, the
// kernel's routing table otherwise): offline without a usable default route, online with full
// connectivity, unknown in between or when the monitor cannot be had.
std::shared_ptr<ConnectivitySource> desktop_connectivity_source();

// Kernel name of the thread that asks the source (15 characters at most are kept).
inline constexpr std::string_view connectivity_thread_name = "quorvin-connectivity";
inline constexpr std::chrono::milliseconds connectivity_wait{2000};

// The connectivity check of the uploader: asks the source on a thread the probe owns (started
// at the first check) and waits for the answer at most `wait`; no answer in time, or no
// thread, is unknown. The source is asked once at a time: checks made while a slow query is
// out are answered together by the next one. The probe's end waits for a query still out.
class ConnectivityProbe {
  public:
    explicit ConnectivityProbe(std::shared_ptr<ConnectivitySource> source,
                               std::chrono::milliseconds wait = connectivity_wait);
    ConnectivityProbe(const ConnectivityProbe&) = delete;
    ConnectivityProbe& operator=(const ConnectivityProbe&) = delete;

    ConnectivityAnswer check() const;

  private:
    void serve(const std::stop_token& stop) const;

    std::shared_ptr<ConnectivitySource> source_;
    std::chrono::milliseconds wait_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    // Checks asked and answered so far; the answer is that of the last query.
    mutable std::uint64_t asked_ = 0;
    mutable std::uint64_t answered_ = 0;
    mutable ConnectivityAnswer answer_ = ConnectivityAnswer::unknown;
    mutable std::jthread worker_;  // last: it ends before what it uses
};

// The probe the application installs in the Tracker at start-up.
std::shared_ptr<ConnectivityProbe> make_desktop_connectivity_probe();

}  // namespace quorvin
