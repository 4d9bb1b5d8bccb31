#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/bus_service.hpp"

namespace quorvin::testing {

// A stand-in for the desktop's notification service: owns org.freedesktop.Notifications on the
// session bus, records every Notify call and answers it with a fresh id. Tests that use it must
// not run beside another owner of the name.
class NotificationRecorder {
  public:
    struct Shown {
        std::string app_name, app_icon, desktop_entry, summary, body;
    };

    NotificationRecorder();

    bool serving() const { return service_.serving(); }
    // Waits (bounded) until at least `count` notifications arrived; answers them all.
    std::vector<Shown> wait_for(std::size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                        gpointer self);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Shown> shown_;
    BusService service_;  // last: it calls back into the members above until destroyed
};

}  // namespace quorvin::testing
