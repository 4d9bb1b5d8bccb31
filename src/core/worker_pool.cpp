#include "core/worker_pool.hpp"

#include <pthread.h>

namespace quorvin {

WorkerPool::WorkerPool(std::size_t max_threads, std::string thread_name)
    : max_threads_(max_threads == 0 ? 1 : max_threads), thread_name_(std::move(thread_name)) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void WorkerPool::spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    enqueue(std::move(task));
    lock.unlock();
    wake_.notify_one();
}

bool WorkerPool::try_spawn(std::function<void()>& task) {
    std::unique_lock lock(mutex_);
    if (queue_.size() >= idle_ && threads_.size() >= max_threads_)
        return false;
    enqueue(std::move(task));
    lock.unlock();
    wake_.notify_one();
    return true;
}

void WorkerPool::enqueue(std::function<void()> task) {
    queue_.push_back(std::move(task));
    // Idle threads each take one queued task; grow only when the queue outnumbers them.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
        threads_.emplace_back([this] { work(); });
        pthread_setname_np(threads_.back().native_handle(), thread_name_.substr(0, 15).c_str());
    }
}

std::size_t WorkerPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty())
            return;  // stopping, nothing left
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace quorvin
