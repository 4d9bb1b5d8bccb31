#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "support/bus_service.hpp"

namespace quorvin::testing {

// The settings portal for tests: owns org.freedesktop.portal.Desktop on the bus at `address`
// (the session bus when empty) and answers the appearance's `color-scheme` (0 none, 1 dark,
// 2 light); nullopt answers it as unknown. `read_one` false stands in for a portal before
// version 2, which has only Read. set_scheme changes the value and emits SettingChanged.
class StandInSettingsPortal {
  public:
    explicit StandInSettingsPortal(std::optional<std::uint32_t> scheme, bool read_one = true,
                                   std::string address = {});

    bool serving() const { return service_.serving(); }
    void set_scheme(std::uint32_t scheme);

  private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                        gpointer self);

    std::atomic<std::int64_t> scheme_;  // -1: unknown
    std::string xml_;
    BusService service_;  // last: it calls back into the members above until destroyed
};

}  // namespace quorvin::testing
