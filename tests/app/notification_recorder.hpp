#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvin::testing {

// A stand-in for the desktop's notification service: owns org.freedesktop.Notifications on the
// session bus, records every Notify call and answers it with a fresh id. Serves from its own
// thread until destroyed. Tests that use it must not run beside another owner of the name.
class NotificationRecorder {
  public:
    struct Shown {
        std::string app_name, summary, body;
    };

    NotificationRecorder();
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    // False when the name could not be taken (no bus, or another owner).
    bool serving() const { return serving_; }
    // Waits (bounded) until at least `count` notifications arrived; answers them all.
    std::vector<Shown> wait_for(std::size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                        gpointer self);

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    bool serving_ = false;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Shown> shown_;
};

}  // namespace quorvin::testing
