#pragma once

#include <optional>
#include <string>

namespace quorvin {

// One environment variable changed for a while: on restore() (or destruction) it gets back what
// it had before, its value or its absence. Change it while this is the only thread that touches
// the environment; restoring reuses the variable's slot, so it never moves the environment.
class ScopedEnv {
  public:
    enum class Mode { replace, unless_set };

    // `unless_set` leaves a variable the user set alone (and restore() then does nothing).
    ScopedEnv(std::string name, const std::string& value, Mode mode = Mode::replace);
    ~ScopedEnv() { restore(); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void restore();

  private:
    std::string name_;
    std::optional<std::string> previous_;
    bool changed_ = false;
};

}  // namespace quorvin
