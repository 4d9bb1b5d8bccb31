#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvin {

// One environment variable set (or unset, with nullopt) for a while: on restore() or destruction
// it gets back what it had before, its value or its absence. The environment has no lock for its
// readers: putting a value back reuses the variable's slot, but putting an absence back removes
// the entry and moves the later ones down, where another thread's getenv may miss one of them
// for that instant. Change and restore it where no other thread reads the environment.
class ScopedEnv {
  public:
    enum class Mode { replace, unless_set };

    // `unless_set` leaves a variable the user set alone (restore() then does nothing).
    ScopedEnv(std::string name, std::optional<std::string> value, Mode mode = Mode::replace)
        : name_(std::move(name)) {
        if (const char* current = std::getenv(name_.c_str())) {
            if (mode == Mode::unless_set)
                return;
            previous_ = current;
        }
        put(value);
        changed_ = true;
    }
    ~ScopedEnv() { restore(); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void restore() {
        if (!changed_)
            return;
        changed_ = false;
        put(previous_);
    }

  private:
    void put(const std::optional<std::string>& value) const {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> previous_;
    bool changed_ = false;
};

}  // namespace quorvin
