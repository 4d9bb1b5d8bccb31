#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "api/api_context.hpp"
#include "api/http_transport.hpp"
#include "core/json.hpp"
#include "core/time.hpp"

namespace quorvin {

// The outside world of the server commands. real_api_services() is the settings file, the
// keyring, libcurl, the system clock and the local time zone; tests swap any piece.
struct ApiServices {
    std::function<Result<ApiContext>()> credentials;
    // A client of its own for one call, with the given total time limit.
    std::function<Result<std::shared_ptr<HttpTransport>>(std::optional<std::chrono::milliseconds>)>
        new_client;
    // The process-wide sync client.
    std::function<Result<std::shared_ptr<HttpTransport>>()> sync_client;
    const Clock* clock = nullptr;
    // Local midnight of the day `now` falls on, or "could not resolve local midnight".
    std::function<Result<SystemTime>(SystemTime now)> local_midnight;
};
ApiServices real_api_services(const SettingsStore& settings, SecretBackend& secrets);

// The error texts of the interactive calls; the path is the one asked for, not the full URL.
Error network_error(std::string_view method, std::string_view path, const Error& transport);
Error http_error(std::string_view method, std::string_view path, int status);
Error unreadable_response(std::string_view method, std::string_view path, std::string_view detail);

// A JSON body as the server sent it (members given twice: the last one counts); the failure
// is the parser's message.
Result<Json> parse_json_body(std::string_view body);

// Appends one byte as %XX (upper-case hex).
void append_percent_escape(std::string& out, unsigned char byte);

// A path segment from outside text: bytes other than letters, digits and "-._~" become %XX,
// and so do the dots of "." and "..", so the text cannot reach another path or a query.
std::string path_segment(std::string_view text);

// The text of `object[key]` trimmed, when it is a string that is not blank; otherwise null.
Json trimmed_text_or_null(const Json& object, std::string_view key);

enum class StatusCheck { require_success, ignore };

// Sends a GET and turns its outcome into the interactive texts: "network error on GET {}: {}",
// "HTTP {} on GET {}" (body not read), "unreadable response from GET {}: {}".
Result<Json> get_json(HttpTransport& client, const HttpRequest& request, std::string_view path,
                      StatusCheck check = StatusCheck::require_success);

// GET base URL + path on a new client with the 10-second limit, with the headers of `kind`.
Result<Json> interactive_get(RequestKind kind, const ApiContext& context, std::string_view path,
                             const ApiServices& services);

// The authenticated read of the project and task lists: credentials, a client with the
// 10-second limit, GET base URL + path with the read headers, then get_json's texts.
Result<Json> authenticated_read(std::string_view path, const ApiServices& services);

}  // namespace quorvin
