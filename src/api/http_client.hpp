#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "api/http_transport.hpp"

namespace quorvin {

// A client of its own for one call, with a total time limit per request (none: no limit).
// Its connections close when it is dropped. Failure: "could not build the HTTP client: {}".
Result<std::shared_ptr<HttpTransport>> new_http_client(
    std::optional<std::chrono::milliseconds> total_timeout);

// The process-wide client of the sync uploads, today's time and the update check and download:
// created on first use and kept until exit, one connection pool for every thread, idle
// connections dropped after 4 s, no client-wide time limit (each request carries its own). A
// failed creation is tried again at the next call. Failure: "could not build the HTTP client: {}".
Result<std::shared_ptr<HttpTransport>> shared_http_client();

}  // namespace quorvin
