#include "api/http_client.hpp"

#include <mutex>

#include "api/curl_transport.hpp"

namespace quorvin {
namespace {

Result<std::shared_ptr<HttpTransport>> build(const CurlClientOptions& options) {
    auto client = make_curl_client(options);
    if (!client) {
        return fail(
            Error(fmt::format("could not build the HTTP client: {}", client.error().message()),
                  transport_code::client_build));
    }
    return client;
}

}  // namespace

Result<std::shared_ptr<HttpTransport>> new_http_client(
    std::optional<std::chrono::milliseconds> total_timeout) {
    CurlClientOptions options;
    options.default_timeout = total_timeout;
    return build(options);
}

Result<std::shared_ptr<HttpTransport>> shared_http_client() {
    static std::mutex mutex;
    // Never destroyed: sync threads may still hold it while static objects go away at exit.
    static auto* client = new std::shared_ptr<HttpTransport>();
    std::lock_guard lock(mutex);
    if (!*client) {
        CurlClientOptions options;
        options.shared_connections = true;
        options.max_idle = std::chrono::seconds(4);
        auto made = build(options);
        if (!made)
            return made;
        *client = std::move(*made);
    }
    return *client;
}

}  // namespace quorvin
