#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace quorvin {

// A value that is only reachable while its mutex is held.
//   auto state = tracker.state.lock();      // waits
//   if (auto buffer = tracker.buffer.try_lock()) { ... }  // never waits
template <class T>
class Guarded {
  public:
    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    class Locked {
      public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

      private:
        friend class Guarded;
        Locked(std::unique_lock<std::mutex> lock, T* value)
            : lock_(std::move(lock)), value_(value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Locked lock() { return Locked(std::unique_lock(mutex_), &value_); }
    std::optional<Locked> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock())
            return std::nullopt;
        return Locked(std::move(lock), &value_);
    }

  private:
    std::mutex mutex_;
    T value_;
};

}  // namespace quorvin
