#include "sync/connectivity.hpp"

#include <pthread.h>

#include <string>
#include <system_error>

namespace quorvin {

std::string_view connectivity_answer_name(ConnectivityAnswer answer) {
    switch (answer) {
        case ConnectivityAnswer::online:
            return "online";
        case ConnectivityAnswer::offline:
            return "offline";
        case ConnectivityAnswer::unknown:
            break;
    }
    return "unknown";
}

ConnectivityProbe::ConnectivityProbe(std::shared_ptr<ConnectivitySource> source,
                                     std::chrono::milliseconds wait)
    : source_(std::move(source)), wait_(wait) {}

ConnectivityAnswer ConnectivityProbe::check() const {
    if (!source_)
        return ConnectivityAnswer::unknown;
    std::unique_lock lock(mutex_);
    if (!worker_.joinable()) {
        try {
            worker_ = std::jthread([this](std::stop_token stop) { serve(stop); });
        } catch (const std::system_error&) {
            return ConnectivityAnswer::unknown;
        }
    }
    const std::uint64_t mine = ++asked_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, wait_, [&] { return answered_ >= mine; }))
        return ConnectivityAnswer::unknown;
    return answer_;
}

void ConnectivityProbe::serve(const std::stop_token& stop) const {
    pthread_setname_np(pthread_self(), std::string(connectivity_thread_name.substr(0, 15)).c_str());
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [this] { return asked_ > answered_; })) {
        const std::uint64_t asked = asked_;
        lock.unlock();
        const ConnectivityAnswer answer = source_->query();
        lock.lock();
        answer_ = answer;
        answered_ = asked;
        changed_.notify_all();
    }
}

std::shared_ptr<ConnectivityProbe> make_desktop_connectivity_probe() {
    return std::make_shared<ConnectivityProbe>(desktop_connectivity_source());
}

}  // namespace quorvin
