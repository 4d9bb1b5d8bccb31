#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

using SystemTime = std::chrono::sys_time<std::chrono::nanoseconds>;
using SteadyTime = std::chrono::steady_clock::time_point;

// Time source of every loop and timestamp, so tests can move time by hand (tests/support).
class Clock {
  public:
    virtual ~Clock() = default;
    virtual SystemTime now() const = 0;
    virtual SteadyTime steady_now() const = 0;
    // Waits on `changed` (its mutex held through `lock`) until `ready()` or until this clock
    // reads `deadline`; answers ready(). Loops wait through their clock, so that a test clock
    // decides when their time has come.
    virtual bool wait_until(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                            SteadyTime deadline, const std::function<bool()>& ready) const = 0;
};

// The process's real clock.
const Clock& system_clock();

// Whole seconds since the Unix epoch, rounded towards negative infinity.
std::int64_t unix_seconds(SystemTime time);
// Whole seconds since the Unix epoch now; 0 when the clock reads earlier than the epoch.
std::int64_t unix_now();
SystemTime from_unix_seconds(std::int64_t seconds);

enum class UtcSuffix { z, numeric };  // "Z" or "+00:00"
enum class Fraction {
    shortest_exact,
    none
};  // 3, 6 or 9 digits only when non-zero; or whole seconds

// RFC 3339 in UTC, e.g. "2026-03-01T08:00:00.120Z" or "2026-03-01T08:00:00+00:00".
std::string format_rfc3339(SystemTime time, UtcSuffix suffix, Fraction fraction);
inline std::string format_rfc3339_z(SystemTime time) {
    return format_rfc3339(time, UtcSuffix::z, Fraction::shortest_exact);
}
inline std::string format_rfc3339_seconds(std::int64_t unix_secs) {
    return format_rfc3339(from_unix_seconds(unix_secs), UtcSuffix::numeric, Fraction::none);
}

// Parses an RFC 3339 date-time with a mandatory offset ("Z" or "±HH:MM").
std::optional<SystemTime> parse_rfc3339(std::string_view text);

}  // namespace quorvin
