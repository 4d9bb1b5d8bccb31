#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "api/http_transport.hpp"

namespace quorvin {

struct CurlClientOptions {
    // Applied to requests that carry no time limit of their own; none means no limit.
    std::optional<std::chrono::milliseconds> default_timeout;
    // One connection cache for every request of the client, from any thread. Without it the
    // client still reuses connections between its own sequential requests.
    bool shared_connections = false;
    // A pooled connection idle for this long (whole seconds) is not reused but closed.
    std::chrono::seconds max_idle{4};
    // Certificate authorities (a PEM file) to trust instead of the system's; empty: the system's.
    std::string ca_file;
};

// An HTTP client on libcurl. TLS peers and host names are always verified.
Result<std::shared_ptr<HttpTransport>> make_curl_client(const CurlClientOptions& options);

}  // namespace quorvin
