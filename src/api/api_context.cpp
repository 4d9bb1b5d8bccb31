#include "api/api_context.hpp"

#include "settings/settings.hpp"
#include "token_store/token_store.hpp"

namespace quorvin {

std::string build_url(std::string_view base_url, std::string_view path) {
    while (base_url.ends_with('/'))
        base_url.remove_suffix(1);
    std::string url(base_url);
    url.append(path);
    return url;
}

CredentialSources real_credential_sources(const SettingsStore& settings, SecretBackend& secrets) {
    return {
        .settings = [&settings] { return settings.load(); },
        .token = [&secrets] { return read_token(secrets); },
    };
}

Result<ApiContext> load_credentials(const CredentialSources& sources) {
    auto settings = sources.settings();
    if (!settings)
        return fail(std::move(settings.error()));
    if (!settings->workspace_id) {
        return fail(
            Error("agent not paired (no workspace_id in settings)", transport_code::not_paired));
    }
    auto token = sources.token();
    if (!token)
        return fail(std::move(token.error()));
    if (!*token)
        return fail(Error("agent not paired (no bearer in keyring)", transport_code::not_paired));
    return ApiContext{
        .base_url = std::move(settings->api_base_url),
        .workspace_id = std::move(*settings->workspace_id),
        .bearer_token = std::move(**token),
    };
}

std::vector<HttpHeader> request_headers(RequestKind kind, const ApiContext& context) {
    std::vector<HttpHeader> headers{{"Authorization", "Bearer " + context.bearer_token}};
    if (kind != RequestKind::workspace_listing)
        headers.push_back({"x-workspace-id", context.workspace_id});
    if (kind != RequestKind::sync_upload)
        headers.push_back({"accept", "application/json"});
    if (kind == RequestKind::json_write || kind == RequestKind::sync_upload)
        headers.push_back({"content-type", "application/json"});
    return headers;
}

HttpRequest api_request(RequestKind kind, const ApiContext& context, std::string_view path,
                        std::optional<std::chrono::milliseconds> timeout, const Json* body) {
    HttpRequest request;
    request.method = body ? "POST" : "GET";
    request.url = build_url(context.base_url, path);
    request.headers = request_headers(kind, context);
    request.timeout = timeout;
    // A redirected POST would come back as a GET whose answer could pass for an accepted
    // upload: writes answer the 3xx itself instead.
    request.follow_redirects = body == nullptr;
    if (body)
        request.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);
    return request;
}

HttpRequest sync_upload_request(const SyncContext& context, std::string_view path,
                                const Json& body) {
    return api_request(RequestKind::sync_upload, context, path, context.request_timeout, &body);
}

}  // namespace quorvin
