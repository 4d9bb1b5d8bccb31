#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quorvin {

// The longest period any loop waits between two ticks. A longer one from outside (a server
// policy, a settings file) would only overflow the clock arithmetic: a day is already "never"
// within one tracking run.
inline constexpr std::chrono::seconds longest_period{24 * 60 * 60};

// A period taken from outside as whole seconds, narrowed into [floor, longest_period] before it
// becomes a duration, so no value can turn negative or overflow in the schedulers.
constexpr std::chrono::seconds bounded_period(std::uint64_t seconds, std::chrono::seconds floor) {
    const auto longest = static_cast<std::uint64_t>(longest_period.count());
    const auto lowest = static_cast<std::uint64_t>(std::max<std::int64_t>(floor.count(), 1));
    return std::chrono::seconds(
        static_cast<std::int64_t>(std::clamp(seconds, std::min(lowest, longest), longest)));
}

}  // namespace quorvin
