#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorvin {

// A shared library loaded at run time (and never unloaded) with the function pointers taken
// from it: for what this process needs only once it runs, or may run without.
class RuntimeLibrary {
  public:
    // The first of `names` that loads; fails with each one's reason.
    static Result<RuntimeLibrary> open(std::initializer_list<const char*> names);

    // Points `slot` at `symbol`; a missing one is remembered for `check`.
    template <class Fn>
    void resolve(Fn*& slot, const char* symbol) {
        slot = reinterpret_cast<Fn*>(dlsym(handle_, symbol));
        if (!slot)
            missing_ += (missing_.empty() ? "" : ", ") + std::string(symbol);
    }

    // Fails with "{what} lacks {symbols}" when a symbol was missing.
    Status check(std::string_view what) const;

  private:
    explicit RuntimeLibrary(void* handle) : handle_(handle) {}

    void* handle_;
    std::string missing_;
};

}  // namespace quorvin
