#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace quorvin {

// Runs `work` on a thread of its own and waits for its answer, `step` at a time, until it comes
// or `give_up()` (asked after each step) says to stop waiting: for calls that have no time limit
// of their own (a network probe, a request without a timeout). A late answer is dropped; the
// late thread holds only its own copies and the shared answer slot, nothing of the caller's.
// When no thread can be started, `work` runs here.
template <class T>
std::optional<T> answer_within(std::function<T()> work, std::chrono::steady_clock::duration step,
                               const std::function<bool()>& give_up,
                               const std::string& thread_name = "quorvin-wait") {
    struct Slot {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<T> answer;
    };
    auto slot = std::make_shared<Slot>();
    // Shared, so that it is still here to run when the thread cannot be started.
    auto call = std::make_shared<std::function<T()>>(std::move(work));
    std::thread worker;
    try {
        worker = std::thread([slot, call, thread_name] {
            pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
            T answer = (*call)();
            std::lock_guard lock(slot->mutex);
            slot->answer = std::move(answer);
            slot->answered.notify_all();
        });
    } catch (const std::system_error&) {
        return (*call)();
    }
    std::unique_lock lock(slot->mutex);
    while (!slot->answered.wait_for(lock, step, [&] { return slot->answer.has_value(); })) {
        if (give_up()) {
            lock.unlock();
            worker.detach();  // it ends on its own; only the slot outlives this call
            return std::nullopt;
        }
    }
    lock.unlock();
    worker.join();
    return std::move(slot->answer);
}

}  // namespace quorvin
