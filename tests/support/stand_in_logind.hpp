#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/bus_service.hpp"

namespace quorvin::testing {

// logind for tests: owns org.freedesktop.login1 on the bus at `address` (a PrivateBus standing
// in for the system bus), answers GetSession, GetSessionByPID and delay inhibitors for sleep,
// and emits PrepareForSleep and the session's Lock and Unlock when the test says so.
class StandInLogind {
  public:
    StandInLogind(const std::string& address, std::string session_id);
    ~StandInLogind();

    bool serving() const { return service_.serving(); }
    std::string session_path() const;

    void prepare_for_sleep(bool starting);
    void lock_session();
    void unlock_session();

    // Delay inhibitors handed out whose descriptor the taker still holds open.
    int inhibitors_held();
    // Waits (bounded) until exactly `count` inhibitors are held.
    bool wait_for_inhibitors(int count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                        gpointer self);
    void emit(const std::string& path, const char* interface, const char* signal,
              GVariant* parameters);

    std::string session_id_;
    std::mutex mutex_;
    std::vector<int> inhibitor_ends_;  // our end of each inhibitor's pipe
    BusService service_;               // last: it calls back into the members above until destroyed
};

}  // namespace quorvin::testing
