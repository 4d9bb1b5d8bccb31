#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace quorvin {

// Hands values from one producing thread to one consuming thread, holding at most `capacity`
// at a time: a producer faster than its consumer waits instead of filling memory. The producer
// says when it has given everything (`finish`); the consumer may refuse the rest (`close`),
// which also wakes a producer waiting for room.
template <class T>
class Handoff {
  public:
    explicit Handoff(std::size_t capacity) : capacity_(capacity) {}

    // Waits for room; false once the consumer has closed.
    bool push(T value) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
        if (closed_)
            return false;
        queue_.push_back(std::move(value));
        ready_.notify_one();
        return true;
    }

    // The next value, in order; nullopt once everything given has been taken after `finish`,
    // or at once after `close`.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || finished_ || !queue_.empty(); });
        if (closed_ || queue_.empty())
            return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        room_.notify_one();
        return value;
    }

    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        ready_.notify_all();
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
        room_.notify_all();
        ready_.notify_all();
    }

  private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable room_, ready_;
    std::deque<T> queue_;
    bool finished_ = false;
    bool closed_ = false;
};

}  // namespace quorvin
