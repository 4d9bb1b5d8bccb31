#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "api/http_transport.hpp"

namespace quorvin::update {

// How a GET ended. The update commands map these onto their own reason and error codes.
enum class FetchOutcome {
    complete,     // 2xx and the whole body went to the sink
    no_answer,    // connection, TLS or time-out failure before any status line
    bad_status,   // final status outside 200..299 (its body is not kept)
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

// A plain GET without credentials through the shared transport, streamed so that a large
// package never sits in memory. Redirects of an https address lead to https only; a plain http
// address (the developer's loopback server) may be redirected to either.
FetchResult fetch(HttpTransport& http, const std::string& url, std::chrono::seconds time_limit,
                  const BodySink& sink);

}  // namespace quorvin::update
