// The control interface of tests and demos, under /__admin (see README.md).
#include "route_helpers.hpp"

namespace quorvin::devserver {
namespace {

// One object or a list of them, as a list.
Json as_list(const Json& body) {
    return body.is_array() ? body : Json::array({body});
}

void add_faults(DevServer& server, const httplib::Request& req, httplib::Response& res) {
    const auto body = json_body(req, res);
    if (!body)
        return;
    std::vector<FaultRule> rules;
    for (const auto& spec : as_list(*body)) {
        auto rule = parse_fault_rule(spec);
        if (!rule) {
            send_json(res, 400, {{"detail", rule.error().message()}});
            return;
        }
        rules.push_back(std::move(*rule));
    }
    send_json(res, 200, {{"ids", server.faults().add(std::move(rules))}});
}

void add_time_entries(DevServer& server, const httplib::Request& req, httplib::Response& res) {
    const auto body = json_body(req, res);
    if (!body)
        return;
    server.with_state([&](DevState& state) {
        for (Json entry : as_list(*body)) {
            if (!entry.is_object())
                continue;
            if (!entry.contains("workspaceId"))
                entry["workspaceId"] = demo::workspace_id;
            if (!entry.contains("userId"))
                entry["userId"] = demo::user_id;
            if (const auto ref = text_member(entry, "sourceRef"))
                state.time_entry_refs.insert(entry.value("workspaceId", "") + "/" + *ref);
            state.time_entries.push_back(std::move(entry));
        }
    });
    send_json(res, 200, {{"ok", true}});
}

Json state_json(DevState& state, bool with_bodies) {
    Json screenshots = state.screenshots;
    if (!with_bodies) {
        for (auto& shot : screenshots)
            shot.erase("dataBase64");
    }
    Json tasks = Json::array();
    for (const auto& task : state.tasks)
        tasks.push_back({{"id", task.id}, {"projectId", task.project_id}, {"name", task.name}});
    return {{"timeEntries", state.time_entries},
            {"appUsage", state.app_usage},
            {"screenshots", screenshots},
            {"tasks", tasks}};
}

void add(DevServer& server) {
    using Req = httplib::Request;
    using Res = httplib::Response;
    server.admin("GET", "/connection-code", [&server](const Req&, Res& res) {
        send_json(res, 200, server.connection_code());
    });
    server.admin("POST", "/faults",
                 [&server](const Req& req, Res& res) { add_faults(server, req, res); });
    server.admin("GET", "/faults",
                 [&server](const Req&, Res& res) { send_json(res, 200, server.faults().list()); });
    server.admin("DELETE", "/faults", [&server](const Req&, Res& res) {
        server.faults().clear();
        send_json(res, 200, {{"ok", true}});
    });
    server.admin("GET", "/received", [&server](const Req& req, Res& res) {
        const std::string glob = req.has_param("path") ? req.get_param_value("path") : "*";
        send_json(res, 200, server.received(glob, req.get_param_value("bodies") != "0"));
    });
    server.admin("DELETE", "/received", [&server](const Req&, Res& res) {
        server.clear_received();
        send_json(res, 200, {{"ok", true}});
    });
    server.admin("GET", "/stats",
                 [&server](const Req&, Res& res) { send_json(res, 200, server.stats()); });
    server.admin("POST", "/reset", [&server](const Req&, Res& res) {
        server.reset();
        send_json(res, 200, {{"ok", true}});
    });
    server.admin("GET", "/state", [&server](const Req& req, Res& res) {
        const bool bodies = req.get_param_value("bodies") == "1";
        send_json(res, 200,
                  server.with_state([&](DevState& state) { return state_json(state, bodies); }));
    });
    server.admin("POST", "/time-entries",
                 [&server](const Req& req, Res& res) { add_time_entries(server, req, res); });
    server.admin("POST", "/app-usage-settings", [&server](const Req& req, Res& res) {
        if (const auto body = json_body(req, res)) {
            server.with_state([&](DevState& state) { state.app_usage_settings = *body; });
            send_json(res, 200, {{"ok", true}});
        }
    });
    server.admin("POST", "/agent-config", [&server](const Req& req, Res& res) {
        if (const auto body = json_body(req, res)) {
            server.with_state([&](DevState& state) { state.agent_config = *body; });
            send_json(res, 200, {{"ok", true}});
        }
    });
}

const RouteGroup group("admin", add);

}  // namespace
}  // namespace quorvin::devserver
