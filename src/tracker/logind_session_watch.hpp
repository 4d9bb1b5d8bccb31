#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "tracker/session_events.hpp"

namespace quorvin {

// Sleep and lock as the desktop reports them on D-Bus: logind on the system bus (PrepareForSleep,
// and Lock / Unlock of this process's session) and the screen saver on the session bus
// (ActiveChanged of org.freedesktop.ScreenSaver or org.gnome.ScreenSaver). While awake it holds a
// logind delay inhibitor, so a suspend waits until the tracker has closed its segment. Where a
// bus or logind is missing it hears nothing, and the capture loop's gap rule still keeps a sleep
// out of the segments. Listens on a thread of its own until destroyed.
class LogindSessionWatch final : public SessionWatch {
  public:
    LogindSessionWatch();
    ~LogindSessionWatch() override;
    LogindSessionWatch(const LogindSessionWatch&) = delete;
    LogindSessionWatch& operator=(const LogindSessionWatch&) = delete;

    // Returns once the signals are subscribed on both buses (or a bus is known to be missing).
    void start(std::function<void(SessionEvent)> on_event) override;

  private:
    struct Listener;
    std::unique_ptr<Listener> listener_;
    std::jthread thread_;
};

}  // namespace quorvin
