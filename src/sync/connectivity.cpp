#include "sync/connectivity.hpp"

#include <string>

#include "core/answer_within.hpp"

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

ConnectivityAnswer ConnectivityProbe::check() const {
    if (!source_)
        return ConnectivityAnswer::unknown;
    const auto answer = answer_within<ConnectivityAnswer>(
        [source = source_] { return source->query(); }, wait_, [] { return true; },
        std::string(connectivity_thread_name));
    return answer.value_or(ConnectivityAnswer::unknown);
}

std::shared_ptr<ConnectivityProbe> make_desktop_connectivity_probe() {
    return std::make_shared<ConnectivityProbe>(desktop_connectivity_source());
}

}  // namespace quorvin
