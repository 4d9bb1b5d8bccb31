#include "api/api_call.hpp"

#include <fmt/format.h>

#include "api/http_client.hpp"
#include "api/today.hpp"
#include "core/text.hpp"

namespace quorvin {

ApiServices real_api_services(const SettingsStore& settings, SecretBackend& secrets) {
    return {
        .credentials = [sources = real_credential_sources(
                            settings, secrets)] { return load_credentials(sources); },
        .new_client =
            [](std::optional<std::chrono::milliseconds> timeout) {
                return new_http_client(timeout);
            },
        .sync_client = [] { return shared_http_client(); },
        .clock = &system_clock(),
        .local_midnight = [](SystemTime now) { return local_midnight_in_current_zone(now); },
    };
}

Error network_error(std::string_view method, std::string_view path, const Error& transport) {
    return Error(fmt::format("network error on {} {}: {}", method, path, transport.message()),
                 transport.code());
}

Error http_error(std::string_view method, std::string_view path, int status) {
    return http_status_error(fmt::format("HTTP {} on {} {}", status, method, path), status);
}

Error unreadable_response(std::string_view method, std::string_view path, std::string_view detail) {
    return Error(fmt::format("unreadable response from {} {}: {}", method, path, detail),
                 transport_code::unreadable);
}

Result<Json> parse_json_body(std::string_view body) {
    try {
        return Json::parse(body.begin(), body.end());
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at ..." without the library's tag.
        std::string_view what = e.what();
        if (what.starts_with('[')) {
            if (const auto end = what.find("] "); end != std::string_view::npos)
                what.remove_prefix(end + 2);
        }
        return fail(std::string(what));
    }
}

void append_percent_escape(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += {'%', hex[byte >> 4], hex[byte & 15]};
}

std::string path_segment(std::string_view text) {
    const bool only_dots = text == "." || text == "..";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~' ||
                           (c == '.' && !only_dots);
        if (plain) {
            out.push_back(ch);
        } else {
            append_percent_escape(out, c);
        }
    }
    return out;
}

Json trimmed_text_or_null(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    const auto trimmed = text::trim(it->get_ref<const std::string&>());
    return trimmed.empty() ? Json(nullptr) : Json(std::string(trimmed));
}

Result<Json> get_json(HttpTransport& client, const HttpRequest& request, std::string_view path,
                      StatusCheck check) {
    auto response = client.send(request);
    if (!response)
        return fail(network_error("GET", path, response.error()));
    if (check == StatusCheck::require_success && !response->success())
        return fail(http_error("GET", path, response->status));
    if (response->body_error)
        return fail(unreadable_response("GET", path, response->body_error->message()));
    auto json = parse_json_body(response->body);
    if (!json)
        return fail(unreadable_response("GET", path, json.error().message()));
    return json;
}

Result<Json> interactive_get(RequestKind kind, const ApiContext& context, std::string_view path,
                             const ApiServices& services) {
    auto client = services.new_client(interactive_timeout);
    if (!client)
        return fail(std::move(client.error()));
    return get_json(**client, api_request(kind, context, path, interactive_timeout), path);
}

Result<Json> authenticated_read(std::string_view path, const ApiServices& services) {
    auto context = services.credentials();
    if (!context)
        return fail(std::move(context.error()));
    return interactive_get(RequestKind::authenticated_read, *context, path, services);
}

}  // namespace quorvin
