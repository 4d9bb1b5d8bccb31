#pragma once

#include <optional>
#include <string>

#include "dev_server.hpp"

namespace quorvin::devserver {

// Who is calling, once the bearer (and the workspace header, when asked) checked out.
struct Caller {
    User user;
    std::optional<Workspace> workspace;
};

// Checks "Authorization: Bearer {}" against the users' agent keys and, with need_workspace,
// that "x-workspace-id" names a workspace of that user. Otherwise answers 401 (bearer),
// 400 (no workspace header) or 403 (not a member) itself and gives nothing.
std::optional<Caller> authorize(DevServer& server, const httplib::Request& req,
                                httplib::Response& res, bool need_workspace = true);

// The request body as JSON, or a 400 answer and nothing.
std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res);

// The text of body[key] when it is a non-blank string.
std::optional<std::string> text_member(const Json& body, const char* key);

// Now as RFC 3339 with "+00:00", whole seconds.
std::string now_rfc3339();

}  // namespace quorvin::devserver
