// The uploads of the background sync and the two policies the agent reads:
// POST /app-usage, POST /screenshots/upload, GET /app-usage/settings,
// GET /screenshots/agent-config.
#include "route_helpers.hpp"

namespace quorvin::devserver {
namespace {

// Decoded size of standard base64 with padding, or nothing when the text is not that.
std::optional<std::size_t> base64_size(std::string_view data) {
    if (data.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        const bool symbol = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=' && i + 2 >= data.size()) {
            ++padding;
        } else if (!symbol || padding > 0) {
            return std::nullopt;
        }
    }
    return data.size() / 4 * 3 - padding;
}

bool has_text(const Json& item, const char* key) {
    return item.contains(key) && item[key].is_string();
}

void upload_app_usage(DevServer& server, const httplib::Request& req, httplib::Response& res) {
    const auto caller = authorize(server, req, res);
    if (!caller)
        return;
    const auto body = json_body(req, res);
    if (!body)
        return;
    if (!body->is_object() || !body->contains("items") || !(*body)["items"].is_array()) {
        send_json(res, 400, {{"detail", "items must be an array"}});
        return;
    }
    const Json& items = (*body)["items"];
    for (const auto& item : items) {
        if (!item.is_object() || !has_text(item, "idempotencyKey") || !has_text(item, "appName") ||
            !has_text(item, "startedAt") || !has_text(item, "endedAt")) {
            send_json(res, 422,
                      {{"detail",
                        "every item needs idempotencyKey, appName, "
                        "startedAt and endedAt"}});
            return;
        }
    }
    std::size_t inserted = 0;
    server.with_state([&](DevState& state) {
        for (Json item : items) {
            const std::string key =
                caller->workspace->id + "/" + item["idempotencyKey"].get<std::string>();
            if (!state.app_usage_keys.insert(key).second)
                continue;
            item["workspaceId"] = caller->workspace->id;
            state.app_usage.push_back(std::move(item));
            ++inserted;
        }
    });
    send_json(res, 200,
              {{"received", items.size()},
               {"inserted", inserted},
               {"duplicates", items.size() - inserted}});
}

void upload_screenshot(DevServer& server, const httplib::Request& req, httplib::Response& res) {
    const auto caller = authorize(server, req, res);
    if (!caller)
        return;
    auto body = json_body(req, res);
    if (!body)
        return;
    const auto size = body->is_object() && has_text(*body, "dataBase64")
                          ? base64_size((*body)["dataBase64"].get_ref<const std::string&>())
                          : std::nullopt;
    if (!body->is_object() || !has_text(*body, "idempotencyKey") ||
        !has_text(*body, "capturedAt") || !size) {
        send_json(res, 422,
                  {{"detail",
                    "idempotencyKey, capturedAt and a base64 dataBase64 "
                    "are required"}});
        return;
    }
    const std::string id = (*body)["idempotencyKey"].get<std::string>();
    server.with_state([&](DevState& state) {
        if (!state.screenshot_keys.insert(caller->workspace->id + "/" + id).second) {
            send_json(res, 409, {{"detail", "screenshot already exists"}});
            return;
        }
        (*body)["workspaceId"] = caller->workspace->id;
        (*body)["dataBytes"] = *size;
        state.screenshots.push_back(std::move(*body));
        send_json(res, 201, {{"id", id}});
    });
}

void add(DevServer& server) {
    server.api("POST", "/app-usage",
               [&server](const auto& req, auto& res) { upload_app_usage(server, req, res); });
    server.api("POST", "/screenshots/upload",
               [&server](const auto& req, auto& res) { upload_screenshot(server, req, res); });
    server.api("GET", "/app-usage/settings", [&server](const auto& req, auto& res) {
        if (!authorize(server, req, res))
            return;
        send_json(
            res, 200,
            {{"settings", server.with_state([](DevState& s) { return s.app_usage_settings; })}});
    });
    server.api("GET", "/screenshots/agent-config", [&server](const auto& req, auto& res) {
        if (!authorize(server, req, res))
            return;
        send_json(res, 200, server.with_state([](DevState& s) { return s.agent_config; }));
    });
}

const RouteGroup group("sync", add);

}  // namespace
}  // namespace quorvin::devserver
