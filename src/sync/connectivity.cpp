#include "sync/connectivity.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace quorvin {
namespace {

// The one-answer channel between the probe thread and the waiting caller; shared, because a
// thread that answers late outlives the call.
struct Channel {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<ConnectivityAnswer> answer;
};

}  // namespace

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

ConnectivityAnswer ConnectivityProbe::check() const {
    if (!source_)
        return ConnectivityAnswer::unknown;
    auto channel = std::make_shared<Channel>();
    std::thread worker;
    try {
        worker = std::thread([channel, source = source_] {
            const std::string name(connectivity_thread_name.substr(0, 15));
            pthread_setname_np(pthread_self(), name.c_str());
            const auto answer = source->query();
            {
                std::lock_guard lock(channel->mutex);
                channel->answer = answer;
            }
            channel->answered.notify_all();
        });
    } catch (const std::system_error&) {
        return ConnectivityAnswer::unknown;
    }
    std::unique_lock lock(channel->mutex);
    const bool in_time =
        channel->answered.wait_for(lock, wait_, [&] { return channel->answer.has_value(); });
    lock.unlock();
    if (!in_time) {
        worker.detach();
        return ConnectivityAnswer::unknown;
    }
    worker.join();
    return *channel->answer;
}

std::shared_ptr<ConnectivityProbe> make_desktop_connectivity_probe() {
    return std::make_shared<ConnectivityProbe>(desktop_connectivity_source());
}

}  // namespace quorvin
