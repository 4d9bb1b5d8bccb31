#pragma once

#include <chrono>
#include <memory>
#include <string_view>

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

// Kernel name of the short-lived thread that asks the source (15 characters at most are kept).
inline constexpr std::string_view connectivity_thread_name = "quorvin-connectivity";
inline constexpr std::chrono::milliseconds connectivity_wait{2000};

// The connectivity check of both sync loops: asks the source on a thread of its own and waits
// for the answer at most `wait`; no answer in time, or no thread, is unknown. A slow source is
// left to finish on its own.
class ConnectivityProbe {
  public:
    explicit ConnectivityProbe(std::shared_ptr<ConnectivitySource> source,
                               std::chrono::milliseconds wait = connectivity_wait)
        : source_(std::move(source)), wait_(wait) {}

    ConnectivityAnswer check() const;

  private:
    std::shared_ptr<ConnectivitySource> source_;
    std::chrono::milliseconds wait_;
};

// The probe the application installs in the Tracker at start-up.
std::shared_ptr<ConnectivityProbe> make_desktop_connectivity_probe();

}  // namespace quorvin
