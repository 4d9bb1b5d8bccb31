#include "api/account.hpp"

namespace quorvin {
namespace {

const Json& member_object(const Json& object, const char* key) {
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : none;
}

}  // namespace

Result<Json> cmd_account_info(const ApiServices& services) {
    auto context = services.credentials();
    if (!context)
        return fail(std::move(context.error()));
    auto me = interactive_get(RequestKind::authenticated_read, *context, "/me", services);
    if (!me)
        return fail(std::move(me.error()));
    const Json& user = member_object(*me, "user");
    Json answer = Json::object();
    answer["email"] = trimmed_text_or_null(user, "email");
    answer["name"] = trimmed_text_or_null(user, "name");
    answer["organization"] = trimmed_text_or_null(member_object(*me, "organization"), "name");
    answer["workspace"] = trimmed_text_or_null(member_object(*me, "workspace"), "name");
    return answer;
}

Result<Json> cmd_workspace_label(const ApiServices& services) {
    auto context = services.credentials();
    if (!context)
        return fail(std::move(context.error()));
    auto list =
        interactive_get(RequestKind::workspace_listing, *context, "/me/workspaces", services);
    if (!list)
        return fail(std::move(list.error()));
    const Json* match = nullptr;
    if (list->is_array()) {
        for (const Json& workspace : *list) {
            if (!workspace.is_object())
                continue;
            const auto id = workspace.find("id");
            if (id != workspace.end() && id->is_string() &&
                id->get_ref<const std::string&>() == context->workspace_id) {
                match = &workspace;
                break;
            }
        }
    }
    Json answer = Json::object();
    answer["organization"] =
        match ? trimmed_text_or_null(member_object(*match, "organization"), "name") : Json();
    answer["workspace"] = match ? trimmed_text_or_null(*match, "name") : Json();
    return answer;
}

}  // namespace quorvin
