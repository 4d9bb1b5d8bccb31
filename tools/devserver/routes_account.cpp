// GET /me and GET /me/workspaces.
#include "route_helpers.hpp"

namespace quorvin::devserver {
namespace {

void add(DevServer& server) {
    server.api("GET", "/me", [&server](const httplib::Request& req, httplib::Response& res) {
        const auto caller = authorize(server, req, res);
        if (!caller)
            return;
        send_json(
            res, 200,
            {{"user",
              {{"id", caller->user.id},
               {"email", caller->user.email},
               {"name", caller->user.name}}},
             {"organization", {{"name", caller->workspace->organization}}},
             {"workspace", {{"id", caller->workspace->id}, {"name", caller->workspace->name}}}});
    });

    // Every workspace of the user, so no workspace header is needed.
    server.api("GET", "/me/workspaces",
               [&server](const httplib::Request& req, httplib::Response& res) {
                   const auto caller = authorize(server, req, res, false);
                   if (!caller)
                       return;
                   Json list = Json::array();
                   server.with_state([&](DevState& state) {
                       for (const auto& id : caller->user.workspace_ids) {
                           if (const Workspace* w = state.workspace(id)) {
                               list.push_back({{"id", w->id},
                                               {"name", w->name},
                                               {"organization", {{"name", w->organization}}}});
                           }
                       }
                   });
                   send_json(res, 200, list);
               });
}

const RouteGroup group("account", add);

}  // namespace
}  // namespace quorvin::devserver
