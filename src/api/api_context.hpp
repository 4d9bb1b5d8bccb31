#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_transport.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvin {

class SecretBackend;
class SettingsStore;

struct AgentSettings;

// The credentials of one request, gathered afresh for every call (nothing is cached).
struct ApiContext {
    std::string base_url;      // settings `api_base_url`, as stored
    std::string workspace_id;  // settings `workspace_id`
    std::string bearer_token;  // the keyring entry; never log it
};

// Time limit of each sync request, and of the policy reads the loops make.
inline constexpr std::chrono::milliseconds sync_request_timeout{std::chrono::seconds(15)};

// What one background-sync cycle sends with.
struct SyncContext : ApiContext {
    std::optional<std::string> default_project_id;  // settings `default_project_id`
    std::chrono::milliseconds request_timeout = sync_request_timeout;
    std::size_t batch_size = 50;
};

// Time limit of the interactive calls (account, workspaces, projects, tasks, today's time).
inline constexpr std::chrono::milliseconds interactive_timeout{std::chrono::seconds(10)};

// The base URL without its trailing "/"s, followed by the path (which begins with "/").
std::string build_url(std::string_view base_url, std::string_view path);

// Where credentials come from; tests put fakes here.
struct CredentialSources {
    std::function<Result<AgentSettings>()> settings;
    // The token, or nothing when none is stored.
    std::function<Result<std::optional<std::string>>()> token;
};
// The settings file and the keyring (both outlive the sources).
CredentialSources real_credential_sources(const SettingsStore& settings, SecretBackend& secrets);

// Settings first, then the token: "agent not paired (no workspace_id in settings)" and
// "agent not paired (no bearer in keyring)" (code transport_code::not_paired); a settings or
// keyring failure is passed on as it is.
Result<ApiContext> load_credentials(const CredentialSources& sources);

// The headers of each kind of request.
enum class RequestKind {
    authenticated_read,  // GET with workspace: Authorization, x-workspace-id, accept
    workspace_listing,   // GET /me/workspaces: Authorization, accept (no workspace)
    json_write,          // POST of the commands: the read headers plus content-type
    sync_upload,         // POST of the sync: Authorization, x-workspace-id, content-type
};
std::vector<HttpHeader> request_headers(RequestKind kind, const ApiContext& context);

// A request to base URL + path with the headers of its kind; a JSON body for the POST kinds.
// GETs follow redirects; POSTs do not (their caller sees the 3xx).
HttpRequest api_request(RequestKind kind, const ApiContext& context, std::string_view path,
                        std::optional<std::chrono::milliseconds> timeout,
                        const Json* body = nullptr);

// A sync upload: POST base URL + path with the sync headers, the JSON body and the context's
// time limit. Send it on shared_http_client().
HttpRequest sync_upload_request(const SyncContext& context, std::string_view path,
                                const Json& body);

}  // namespace quorvin
