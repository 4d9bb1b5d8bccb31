#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvin {

// Threads for work that blocks (network, local buffer, secret service): a busy pool grows a thread,
// up to `max_threads`; beyond that, spawn() queues in FIFO order and try_spawn() refuses. Threads
// live until the pool is destroyed, which finishes the queued work first.
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t max_threads, std::string thread_name = "quorvin-worker");
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void spawn(std::function<void()> task);
    // Runs the task on an idle or a new thread, never behind queued work; false when every
    // thread is busy and the pool is at its limit (the task is dropped).
    bool try_spawn(std::function<void()>& task);

    std::size_t thread_count() const;

  private:
    void work();
    // With the mutex held.
    void enqueue(std::function<void()> task);

    const std::size_t max_threads_;
    const std::string thread_name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace quorvin
