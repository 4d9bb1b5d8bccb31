// GET /projects, GET and POST /projects/{id}/tasks.
#include <array>

#include "core/text.hpp"
#include "core/uuid.hpp"
#include "route_helpers.hpp"

namespace quorvin::devserver {
namespace {

Json task_json(const Task& task) {
    return {{"id", task.id},
            {"projectId", task.project_id},
            {"name", task.name},
            {"description", task.description ? Json(*task.description) : Json()},
            {"status", task.status},
            {"updatedAt", task.updated_at}};
}

void list_projects(DevServer& server, const httplib::Request& req, httplib::Response& res) {
    const auto caller = authorize(server, req, res);
    if (!caller)
        return;
    Json list = Json::array();
    server.with_state([&](DevState& state) {
        for (const auto& p : state.projects) {
            if (p.workspace_id == caller->workspace->id)
                list.push_back({{"id", p.id}, {"name", p.name}, {"archived", p.archived}});
        }
    });
    send_json(res, 200, list);
}

void list_tasks(DevServer& server, const httplib::Request& req, httplib::Response& res) {
    const auto caller = authorize(server, req, res);
    if (!caller)
        return;
    const std::string project_id = req.matches[1];
    server.with_state([&](DevState& state) {
        if (!state.project(caller->workspace->id, project_id)) {
            send_json(res, 404, {{"detail", "project not found"}});
            return;
        }
        Json list = Json::array();
        for (const auto& task : state.tasks) {
            if (task.project_id == project_id)
                list.push_back(task_json(task));
        }
        send_json(res, 200, list);
    });
}

void create_task(DevServer& server, const httplib::Request& req, httplib::Response& res) {
    const auto caller = authorize(server, req, res);
    if (!caller)
        return;
    const auto body = json_body(req, res);
    if (!body)
        return;
    const std::string project_id = req.matches[1];
    const auto name = text_member(*body, "name");
    const std::string status = body->value("status", "todo");
    constexpr std::array<std::string_view, 3> statuses{"todo", "in_progress", "done"};
    server.with_state([&](DevState& state) {
        const Project* project = state.project(caller->workspace->id, project_id);
        if (!project) {
            send_json(res, 404, {{"detail", "project not found"}});
        } else if (project->archived) {
            send_json(res, 409, {{"detail", "project is archived"}});
        } else if (!name || text::length(*name) > 500) {
            send_json(res, 422, {{"detail", "name must be 1 to 500 characters"}});
        } else if (std::find(statuses.begin(), statuses.end(), status) == statuses.end()) {
            send_json(res, 422, {{"detail", "unknown status " + status}});
        } else {
            Task task{new_uuid_v4(), project_id,   *name, text_member(*body, "description"),
                      status,        now_rfc3339()};
            state.tasks.push_back(task);
            send_json(res, 201, task_json(task));
        }
    });
}

void add(DevServer& server) {
    server.api("GET", "/projects",
               [&server](const auto& req, auto& res) { list_projects(server, req, res); });
    server.api("GET", "/projects/([^/]+)/tasks",
               [&server](const auto& req, auto& res) { list_tasks(server, req, res); });
    server.api("POST", "/projects/([^/]+)/tasks",
               [&server](const auto& req, auto& res) { create_task(server, req, res); });
}

const RouteGroup group("projects", add);

}  // namespace
}  // namespace quorvin::devserver
