#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "api/api_call.hpp"
#include "support/fake_http.hpp"
#include "support/manual_clock.hpp"

namespace quorvin::testing {

// ApiServices over a FakeHttp: fixed credentials (or a failure), a manual clock and a fixed
// local midnight. Records which kind of client each call asked for.
struct FakeApi {
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    ApiContext context{"https://api.quorvin.test/api//", "3b7e1a52-9c4d-4f7a-8e21-6d0b5c9a1f30",
                       "qrvagent:secret-token"};
    std::optional<Error> credentials_error;
    std::optional<Error> client_error;
    ManualClock clock{from_unix_seconds(1'772'352'000)};             // 2026-03-01T08:00:00Z
    Result<SystemTime> midnight = from_unix_seconds(1'772'323'200);  // 2026-03-01T00:00:00Z

    std::vector<std::optional<std::chrono::milliseconds>> new_client_timeouts;
    int sync_client_calls = 0;

    ApiServices services() {
        return {
            .credentials = [this]() -> Result<ApiContext> {
                if (credentials_error)
                    return std::unexpected(*credentials_error);
                return context;
            },
            .new_client = [this](std::optional<std::chrono::milliseconds> timeout)
                -> Result<std::shared_ptr<HttpTransport>> {
                new_client_timeouts.push_back(timeout);
                if (client_error)
                    return std::unexpected(*client_error);
                return http;
            },
            .sync_client = [this]() -> Result<std::shared_ptr<HttpTransport>> {
                ++sync_client_calls;
                if (client_error)
                    return std::unexpected(*client_error);
                return http;
            },
            .clock = &clock,
            .local_midnight = [this](SystemTime) { return midnight; },
        };
    }
};

}  // namespace quorvin::testing
