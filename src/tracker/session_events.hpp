#pragma once

#include <functional>
#include <string_view>

#include "core/time.hpp"

namespace quorvin {

class Tracker;

// What the desktop session says about the person in front of it.
enum class SessionEvent {
    sleeping,  // the machine is about to suspend or hibernate
    resumed,   // it is back
    locked,    // the session was locked (or the screen saver came on)
    unlocked,
};

std::string_view session_event_name(SessionEvent event);

// The session's sleep and lock signals as the tracker hears them. The real one listens to logind
// and the screen saver on D-Bus (logind_session_watch.hpp).
class SessionWatch {
  public:
    virtual ~SessionWatch() = default;
    // Starts listening; `on_event` runs on the watcher's own thread, one event at a time. A
    // suspend waits for the `sleeping` call to return (as long as the session lets it).
    virtual void start(std::function<void(SessionEvent)> on_event) = 0;
};

// The tracker's answer to one event. Going to sleep or being locked ends the open segment at
// this instant, queued like any other, and every sample until the way back counts as idle: the
// first sample after it opens the next segment. Repeated events change nothing.
void apply_session_event(Tracker& tracker, SessionEvent event, const Clock& clock);

}  // namespace quorvin
