#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace quorvin {

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

// Bodies above this size are not kept in memory; the answer's body then counts as unreadable.
inline constexpr std::size_t default_max_body_bytes = 64u * 1024 * 1024;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;
    // Limit for the whole exchange (connect, send, answer, body); none waits for ever.
    std::optional<std::chrono::milliseconds> timeout;
    // Redirects are followed (at most 10, http and https only); the Authorization header is
    // never sent to another host, port or scheme than the first one.
    bool follow_redirects = true;
    // Redirects may lead to https addresses only (an update that began on https never falls
    // back to plain http).
    bool https_redirects_only = false;
    std::size_t max_body_bytes = default_max_body_bytes;
    // When set, the body of a 2xx answer is handed over piece by piece instead of being
    // collected (large downloads); returning false stops the transfer and marks the body
    // unreadable. Other answers' bodies are collected as usual.
    std::function<bool(std::string_view chunk)> body_sink;
    // Asked while the exchange lasts (about once a second while nothing arrives); true ends it
    // as a failed connection, so an owner that stops need not wait out the time limit.
    std::function<bool()> abandoned;

    // The value of a header, compared by name without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    int status = 0;
    std::string body;
    // The status line and headers arrived, but the body did not come in full (connection cut,
    // time limit reached while reading, too large, refused by the sink).
    std::optional<Error> body_error;

    bool success() const { return status >= 200 && status <= 299; }
};

// One HTTP client. Implementations must allow send() from several threads at once.
class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    // A failure means no answer arrived: its code is transport_code::connection_failed or
    // transport_code::timed_out. Any HTTP status, including 4xx and 5xx, is a success here.
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// Error codes of the HTTP layer, so that one Error code tells every kind of failure apart.
// A failure that carries an HTTP status has the code http_status_base + status (away from the
// small positive codes of SQLite and errno that travel in other errors).
namespace transport_code {
inline constexpr int http_status_base = 100000;
inline constexpr int connection_failed = -1001;  // no connection, refused, reset, DNS, TLS
inline constexpr int timed_out = -1002;          // the request's time limit ran out
inline constexpr int unreadable = -1003;         // an answer whose body is cut or not JSON
inline constexpr int client_build = -1004;       // the client itself could not be made
inline constexpr int not_paired = -1005;         // no workspace or no token: nothing was sent
}  // namespace transport_code

enum class HttpFailure {
    connection_failed,
    timed_out,
    http_status,
    unreadable,
    client_build,
    not_paired,
    other,  // settings, keyring or any error that is not the HTTP layer's
};

// Classifies an error by its code (see transport_code).
HttpFailure http_failure(const Error& error);
// An error whose code carries an HTTP status.
Error http_status_error(std::string message, int status);
// The HTTP status an error carries, when it is one.
std::optional<int> http_status_of(const Error& error);

}  // namespace quorvin
