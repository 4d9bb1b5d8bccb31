#include "app/scoped_env.hpp"

#include <cstdlib>

namespace quorvin {

ScopedEnv::ScopedEnv(std::string name, const std::string& value, Mode mode)
    : name_(std::move(name)) {
    if (const char* current = std::getenv(name_.c_str())) {
        if (mode == Mode::unless_set)
            return;
        previous_ = current;
    }
    changed_ = ::setenv(name_.c_str(), value.c_str(), 1) == 0;
}

void ScopedEnv::restore() {
    if (!changed_)
        return;
    changed_ = false;
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace quorvin
