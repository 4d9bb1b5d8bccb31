// GET and POST /time-entries.
#include "core/time.hpp"
#include "core/uuid.hpp"
#include "route_helpers.hpp"

namespace quorvin::devserver {
namespace {

std::optional<SystemTime> time_member(const Json& entry, const char* key) {
    if (!entry.contains(key) || !entry[key].is_string())
        return std::nullopt;
    return parse_rfc3339(entry[key].get_ref<const std::string&>());
}

void list_entries(DevServer& server, const httplib::Request& req, httplib::Response& res) {
    const auto caller = authorize(server, req, res);
    if (!caller)
        return;
    const auto from = parse_rfc3339(req.get_param_value("startDate"));
    const auto to = parse_rfc3339(req.get_param_value("endDate"));
    if (!from || !to) {
        send_json(res, 400, {{"detail", "startDate and endDate must be RFC 3339"}});
        return;
    }
    const std::string user_id =
        req.has_param("userId") ? req.get_param_value("userId") : caller->user.id;
    std::size_t limit = 50;
    try {
        if (req.has_param("limit"))
            limit = std::clamp<std::size_t>(std::stoul(req.get_param_value("limit")), 1, 200);
    } catch (const std::exception&) {
        send_json(res, 400, {{"detail", "limit must be a number"}});
        return;
    }

    const SystemTime now = system_clock().now();
    Json items = Json::array();
    std::size_t total = 0;
    server.with_state([&](DevState& state) {
        for (const auto& entry : state.time_entries) {
            if (entry.value("workspaceId", "") != caller->workspace->id ||
                entry.value("userId", "") != user_id) {
                continue;
            }
            const auto start = time_member(entry, "startTime");
            const SystemTime end = time_member(entry, "endTime").value_or(now);
            if (!start || *start >= *to || end <= *from)
                continue;
            ++total;
            if (items.size() < limit)
                items.push_back(entry);
        }
    });
    send_json(res, 200, {{"items", items}, {"total", total}});
}

void create_entry(DevServer& server, const httplib::Request& req, httplib::Response& res) {
    const auto caller = authorize(server, req, res);
    if (!caller)
        return;
    const auto body = json_body(req, res);
    if (!body)
        return;
    const auto project_id = text_member(*body, "projectId");
    const auto source_ref = text_member(*body, "sourceRef");
    const auto start = time_member(*body, "startTime");
    const auto end = time_member(*body, "endTime");
    if (!project_id || !start || !end || *end < *start) {
        send_json(res, 422,
                  {{"detail",
                    "projectId, startTime and endTime (not before the "
                    "start) are required"}});
        return;
    }
    server.with_state([&](DevState& state) {
        const Project* project = state.project(caller->workspace->id, *project_id);
        if (!project) {
            send_json(res, 404, {{"detail", "project not found"}});
            return;
        }
        if (project->archived) {
            send_json(res, 409, {{"detail", "project is archived"}});
            return;
        }
        if (body->contains("taskId") && (*body)["taskId"].is_string()) {
            const auto& task_id = (*body)["taskId"].get_ref<const std::string&>();
            const bool known = std::any_of(
                state.tasks.begin(), state.tasks.end(),
                [&](const Task& t) { return t.id == task_id && t.project_id == *project_id; });
            if (!known) {
                send_json(res, 404, {{"detail", "task not found"}});
                return;
            }
        }
        const std::string ref_key = caller->workspace->id + "/" + source_ref.value_or("");
        if (source_ref && state.time_entry_refs.contains(ref_key)) {
            send_json(res, 409, {{"detail", "a time entry with this sourceRef already exists"}});
            return;
        }
        Json entry = {
            {"id", new_uuid_v4()},
            {"workspaceId", caller->workspace->id},
            {"userId", caller->user.id},
            {"projectId", *project_id},
            {"taskId", body->value("taskId", Json())},
            {"description", body->value("description", Json())},
            {"startTime", (*body)["startTime"]},
            {"endTime", (*body)["endTime"]},
            {"durationSeconds",
             std::chrono::duration_cast<std::chrono::seconds>(*end - *start).count()},
            {"billable", body->value("billable", false)},
            {"source", body->value("source", Json())},
            {"sourceRef", source_ref ? Json(*source_ref) : Json()},
        };
        send_json(res, 201, entry);
        state.time_entries.push_back(std::move(entry));
        if (source_ref)
            state.time_entry_refs.insert(ref_key);
    });
}

void add(DevServer& server) {
    server.api("GET", "/time-entries",
               [&server](const auto& req, auto& res) { list_entries(server, req, res); });
    server.api("POST", "/time-entries",
               [&server](const auto& req, auto& res) { create_entry(server, req, res); });
}

const RouteGroup group("time", add);

}  // namespace
}  // namespace quorvin::devserver
