#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/api_call.hpp"
#include "core/json.hpp"

namespace quorvin {

// {"id", "name"} from a server element: `id` must be a string (taken as is), `name` is taken
// as is when it is a string, "(unnamed)" otherwise. Nothing for an element without an id.
std::optional<Json> project_from_json(const Json& element);

// {"id", "project_id", "name", "description", "status", "updated_at"} from a server object,
// trimmed, with "(unnamed)" and "todo" for blank names and statuses. Nothing without an id.
std::optional<Json> task_from_json(const Json& element);

// The workspace's projects, in the server's order; an answer that is not a list gives [].
Result<Json> cmd_list_projects(const ApiServices& services);

// The project's tasks (the id is inserted in the path as given); not a list gives [].
Result<Json> cmd_list_tasks(std::string_view project_id, const ApiServices& services);

// Creates a task and answers it in the list's shape. Name and status are checked before any
// request; server refusals become short messages ("project not found for this workspace"...).
Result<Json> cmd_create_task(std::string_view project_id, std::string_view name,
                             const std::optional<std::string>& description, std::string_view status,
                             const ApiServices& services);

}  // namespace quorvin
