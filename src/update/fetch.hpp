#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorvin::update {

// How a GET ended. The update commands map these onto their own reason and error codes.
enum class FetchOutcome {
    complete,     // 2xx and the whole body went to the sink
    no_answer,    // connection, TLS or time-out failure before any status line
    bad_status,   // final status outside 200..299 (its body is not read)
    body_failed,  // 2xx, but the body broke off or timed out
    stopped,      // the sink asked to stop
};

struct FetchResult {
    FetchOutcome outcome = FetchOutcome::no_answer;
    long status = 0;     // the final HTTP status, 0 without an answer
    std::string detail;  // the transport's own words, for logs
};

// Receives the body of a 2xx answer piece by piece; answers false to stop the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

// Plain GET without credentials, streamed so that a large package never sits in memory.
class UpdateHttp {
  public:
    virtual ~UpdateHttp() = default;
    // Fails only when no client can be built; every network outcome is a FetchResult.
    virtual Result<FetchResult> get(const std::string& url, std::chrono::seconds time_limit,
                                    const BodySink& sink) = 0;
};

}  // namespace quorvin::update
