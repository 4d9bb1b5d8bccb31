#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace quorvin {

// How far a loop has backed off: each failure in a row raises the level by one up to a cap, a
// success brings it back to 0, and the loop then waits 2^level times its normal wait. A loop
// on a fixed tick lets ticks pass instead; one that picks its own delay doubles the delay.
class Backoff {
  public:
    // The cap keeps 2^level far from overflowing whatever a caller asks.
    explicit constexpr Backoff(int max_level) : max_level_(std::clamp(max_level, 0, 30)) {}

    void failed() {
        if (failures_ < std::numeric_limits<std::uint32_t>::max())
            ++failures_;
    }
    void reset() { failures_ = 0; }

    // Failures since the last reset, past the cap as well.
    std::uint32_t failures() const { return failures_; }
    int level() const {
        return static_cast<int>(std::min<std::uint32_t>(failures_, std::uint32_t(max_level_)));
    }
    // Ticks to let pass before the next try: 0, 1, 3, 7...
    std::uint32_t ticks_to_skip() const { return (std::uint32_t{1} << level()) - 1; }
    // The normal delay doubled once per level, never beyond `longest`.
    std::chrono::seconds delay(std::chrono::seconds normal, std::chrono::seconds longest) const {
        return std::min(normal * (std::int64_t{1} << level()), longest);
    }

  private:
    int max_level_;
    std::uint32_t failures_ = 0;
};

}  // namespace quorvin
