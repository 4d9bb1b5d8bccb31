// The shared sync client against tools/devserver on loopback: sequential requests per second,
// and how many TCP connections the server saw for 1,000 sequential requests.
#include <fmt/format.h>

#include <chrono>

#include "api/api_context.hpp"
#include "api/http_client.hpp"
#include "support/devserver.hpp"

int main() {
    using namespace quorvin;
    using clock = std::chrono::steady_clock;
    testing::DevServerProcess server;
    server.start();
    const ApiContext context{server.base_url(), server.workspace_id(), server.token()};
    const auto request =
        api_request(RequestKind::authenticated_read, context, "/me", std::chrono::seconds(15));
    const auto client = shared_http_client();
    if (!client) {
        fmt::print(stderr, "{}\n", client.error().message());
        return 1;
    }
    auto send = [&] {
        const auto response = (*client)->send(request);
        return response && response->status == 200;
    };

    for (int i = 0; i < 50; ++i)  // warm-up
        send();
    int sent = 0;
    const auto started = clock::now();
    while (clock::now() - started < std::chrono::seconds(2)) {
        if (!send()) {
            fmt::print(stderr, "request failed\n");
            return 1;
        }
        ++sent;
    }
    const double seconds = std::chrono::duration<double>(clock::now() - started).count();
    fmt::print("bench sync_client_req_per_s {:.0f} req/s\n", sent / seconds);

    server.reset();
    for (int i = 0; i < 1000; ++i) {
        if (!send()) {
            fmt::print(stderr, "request failed\n");
            return 1;
        }
    }
    fmt::print("bench sync_client_connections_1000 {} count\n", server.connections());
    return 0;
}
