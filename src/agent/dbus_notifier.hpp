#pragma once

#include <gio/gio.h>

#include <mutex>

#include "agent/notifications.hpp"

namespace quorvin {

// Desktop notifications through org.freedesktop.Notifications on the session bus. Each call
// sends one Notify request and does not wait for the answer; safe from any thread.
class DbusNotifier final : public DesktopNotifier {
  public:
    DbusNotifier() = default;
    ~DbusNotifier() override;
    DbusNotifier(const DbusNotifier&) = delete;
    DbusNotifier& operator=(const DbusNotifier&) = delete;

    void notify(std::string_view title, std::string_view body) override;

  private:
    // The session bus, opened on first use. Held here: GIO keeps only a weak reference to its
    // shared bus connection, and a connection that goes away drops what it has not sent yet.
    GDBusConnection* bus();

    std::mutex mutex_;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace quorvin
