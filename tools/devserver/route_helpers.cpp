#include "route_helpers.hpp"

#include "core/text.hpp"
#include "core/time.hpp"

namespace quorvin::devserver {

std::optional<Caller> authorize(DevServer& server, const httplib::Request& req,
                                httplib::Response& res, bool need_workspace) {
    const std::string authorization = req.get_header_value("Authorization");
    constexpr std::string_view scheme = "Bearer ";
    const std::optional<User> user = server.with_state([&](DevState& state) {
        const User* found = authorization.starts_with(scheme)
                                ? state.user_by_token(authorization.substr(scheme.size()))
                                : nullptr;
        return found ? std::optional<User>(*found) : std::nullopt;
    });
    if (!user) {
        send_json(res, 401, {{"detail", "missing or invalid bearer token"}});
        return std::nullopt;
    }
    Caller caller{*user, std::nullopt};
    if (!need_workspace)
        return caller;
    const std::string workspace_id = req.get_header_value("x-workspace-id");
    if (workspace_id.empty()) {
        send_json(res, 400, {{"detail", "the x-workspace-id header is required"}});
        return std::nullopt;
    }
    const bool member = std::find(user->workspace_ids.begin(), user->workspace_ids.end(),
                                  workspace_id) != user->workspace_ids.end();
    if (member) {
        caller.workspace = server.with_state([&](DevState& state) {
            const Workspace* w = state.workspace(workspace_id);
            return w ? std::optional<Workspace>(*w) : std::nullopt;
        });
    }
    if (!caller.workspace) {
        send_json(res, 403, {{"detail", "not a member of this workspace"}});
        return std::nullopt;
    }
    return caller;
}

std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res) {
    try {
        return Json::parse(req.body);
    } catch (const Json::exception& e) {
        send_json(res, 400, {{"detail", std::string("the body is not JSON: ") + e.what()}});
        return std::nullopt;
    }
}

std::optional<std::string> text_member(const Json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string())
        return std::nullopt;
    const auto trimmed = text::trim(body[key].get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::string now_rfc3339() {
    return format_rfc3339(system_clock().now(), UtcSuffix::numeric, Fraction::none);
}

}  // namespace quorvin::devserver
