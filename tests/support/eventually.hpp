#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quorvin::testing {

// Polls `done` every `interval` until it holds or `timeout` passes; answers whether it held. Only
// a guard against hanging: what a test waits for happens on another thread.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5),
                       std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace quorvin::testing
