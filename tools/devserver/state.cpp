#include "state.hpp"

#include "connection_code/agent_key.hpp"

namespace quorvin::devserver {

const User* DevState::user_by_token(std::string_view token) const {
    for (const auto& user : users) {
        if (user.token == token)
            return &user;
    }
    return nullptr;
}

const Workspace* DevState::workspace(std::string_view id) const {
    for (const auto& w : workspaces) {
        if (w.id == id)
            return &w;
    }
    return nullptr;
}

Project* DevState::project(std::string_view workspace_id, std::string_view project_id) {
    for (auto& p : projects) {
        if (p.workspace_id == workspace_id && p.id == project_id)
            return &p;
    }
    return nullptr;
}

DevState seed_state() {
    const std::string prefix(agent_key_prefix);
    DevState state;
    state.workspaces = {
        {std::string(demo::workspace_id), "Demo Workspace", "Demo Organization"},
        {std::string(demo::second_workspace_id), "Second Workspace", "Other Organization"},
    };
    state.users = {
        {std::string(demo::user_id),
         "demo@quorvin.test",
         "Demo User",
         prefix + std::string(demo::token_suffix),
         {std::string(demo::second_workspace_id), std::string(demo::workspace_id)}},
        {"7d1c2a4e-0000-4000-8000-000000000002",
         "other@quorvin.test",
         "Other User",
         prefix + std::string(demo::other_token_suffix),
         {std::string(demo::second_workspace_id)}},
    };
    state.projects = {
        {std::string(demo::project_id), std::string(demo::workspace_id), "Website redesign", false},
        {std::string(demo::second_project_id), std::string(demo::workspace_id), "Mobile app",
         false},
        {std::string(demo::archived_project_id), std::string(demo::workspace_id), "Legacy archive",
         true},
        {"b2000000-0000-4000-8000-000000000001", std::string(demo::second_workspace_id),
         "Internal tools", false},
    };
    const std::string updated = "2026-01-05T09:30:00+00:00";
    state.tasks = {
        {"t1000000-0000-4000-8000-000000000001", std::string(demo::project_id), "Wireframes",
         "Home and pricing pages", "in_progress", updated},
        {"t1000000-0000-4000-8000-000000000002", std::string(demo::project_id), "Style guide",
         std::nullopt, "todo", updated},
        {"t1000000-0000-4000-8000-000000000003", std::string(demo::second_project_id),
         "Login screen", std::nullopt, "done", updated},
    };
    state.app_usage_settings = {{"enabled", true},
                                {"collectDomains", false},
                                {"collectWindowTitles", true},
                                {"collectInputActivity", true}};
    state.agent_config = {{"enabled", false},
                          {"intervalSeconds", 300},
                          {"jpegQuality", 70},
                          {"captureAllMonitors", true},
                          {"onlyWhileTimerRunning", true},
                          {"excludedApps", Json::array()},
                          {"notificationEnabled", true},
                          {"blur", false}};
    return state;
}

}  // namespace quorvin::devserver
