#include "update/fetch.hpp"

namespace quorvin::update {
namespace {

// An error page is read only this far; its words are not needed.
constexpr std::size_t error_body_bytes = 64 * 1024;

}  // namespace

FetchResult fetch(HttpTransport& http, const std::string& url, std::chrono::seconds time_limit,
                  const BodySink& sink) {
    HttpRequest request;
    request.url = url;
    request.timeout = time_limit;
    request.https_redirects_only = !url.starts_with("http://");
    request.max_body_bytes = error_body_bytes;
    bool stopped = false;
    request.body_sink = [&](std::string_view chunk) {
        stopped = !sink(chunk);
        return !stopped;
    };
    const auto answer = http.send(request);
    if (!answer)
        return {FetchOutcome::no_answer, 0, answer.error().message()};
    const long status = answer->status;
    if (!answer->success())
        return {FetchOutcome::bad_status, status, "HTTP status outside 2xx"};
    if (stopped)
        return {FetchOutcome::stopped, status, "the receiver stopped the transfer"};
    if (answer->body_error)
        return {FetchOutcome::body_failed, status, answer->body_error->message()};
    return {FetchOutcome::complete, status, ""};
}

}  // namespace quorvin::update
