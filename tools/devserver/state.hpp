#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace quorvin::devserver {

struct User {
    std::string id;
    std::string email;
    std::string name;
    std::string token;  // the agent bearer, starting with the agent-key prefix
    std::vector<std::string> workspace_ids;
};

struct Workspace {
    std::string id;
    std::string name;
    std::string organization;
};

struct Project {
    std::string id;
    std::string workspace_id;
    std::string name;
    bool archived = false;
};

struct Task {
    std::string id;
    std::string project_id;
    std::string name;
    std::optional<std::string> description;
    std::string status;
    std::string updated_at;
};

// Everything the server knows. Not thread-safe by itself: DevServer guards it with a mutex.
struct DevState {
    std::vector<User> users;
    std::vector<Workspace> workspaces;
    std::vector<Project> projects;
    std::vector<Task> tasks;
    Json time_entries = Json::array();  // as answered by GET /time-entries, plus userId
    Json app_usage = Json::array();     // rows as received, plus workspaceId
    Json screenshots = Json::array();   // rows as received (with dataBase64), plus workspaceId
    std::set<std::string> app_usage_keys;
    std::set<std::string> screenshot_keys;
    // "{workspace}/{sourceRef}" of every time entry that has one: the duplicate check of
    // POST /time-entries without a scan of every entry.
    std::set<std::string> time_entry_refs;
    Json app_usage_settings;  // the `settings` member of GET /app-usage/settings
    Json agent_config;        // GET /screenshots/agent-config

    const User* user_by_token(std::string_view token) const;
    const Workspace* workspace(std::string_view id) const;
    Project* project(std::string_view workspace_id, std::string_view project_id);
};

// The demo data: one user in two workspaces, three projects in the first (one archived) with
// a few tasks, and a second user of the second workspace only.
DevState seed_state();

// Fixed identities of the demo data, for tests and the printed connection code.
namespace demo {
inline constexpr std::string_view user_id = "7d1c2a4e-5b6f-4a8c-9d0e-1f2a3b4c5d6e";
inline constexpr std::string_view workspace_id = "3b7e1a52-9c4d-4f7a-8e21-6d0b5c9a1f30";
inline constexpr std::string_view second_workspace_id = "c0ffee00-1234-4abc-8def-00000000beef";
inline constexpr std::string_view project_id = "a1000000-0000-4000-8000-000000000001";
inline constexpr std::string_view second_project_id = "a1000000-0000-4000-8000-000000000002";
inline constexpr std::string_view archived_project_id = "a1000000-0000-4000-8000-0000000000a9";
// The bearer without its prefix; the full token is agent_key_prefix + this.
inline constexpr std::string_view token_suffix = "demo-0123456789abcdef";
inline constexpr std::string_view other_token_suffix = "other-fedcba9876543210";
}  // namespace demo

}  // namespace quorvin::devserver
