#include "app/command_table.hpp"

#include "app/app_commands.hpp"
#include "app/autostart.hpp"
#include "settings/settings.hpp"

namespace quorvin {
namespace {

// Reads each argument in turn; the first one that fails ends the call before the body runs.
#define QUORVIN_ARG(var, expr)                                \
    auto var##_arg = (expr);                                  \
    if (!var##_arg)                                           \
        return std::unexpected(std::move(var##_arg.error())); \
    auto& var = *var##_arg

// The body of a command whose subsystem is not wired in yet. Its arguments are still parsed, so
// the pages already meet the final argument errors.
std::unexpected<Error> not_available_yet() {
    return fail("not available yet");
}

}  // namespace

std::vector<Command> command_table(const CommandDeps& deps) {
    return {
        {"cmd_get_settings", [](const CommandArgs&) { return cmd_get_settings(); }},
        {"cmd_save_settings",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(settings, a.object("settings", settings_from_json));
             return cmd_save_settings(settings);
         }},
        {"cmd_set_language",
         [deps](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(language, a.text("language"));
             return cmd_set_language(language, deps.rebuild_tray_menu);
         }},
        {"cmd_set_token",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(token, a.text("token"));
             (void)token;
             return not_available_yet();
         }},
        {"cmd_clear_token", [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_has_token", [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_import_connection_code",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(code, a.text("code"));
             (void)code;
             return not_available_yet();
         }},
        {"cmd_get_autostart", [](const CommandArgs&) { return cmd_get_autostart(); }},
        {"cmd_set_autostart",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(enabled, a.boolean("enabled"));
             return cmd_set_autostart(enabled);
         }},
        {"cmd_app_info", [](const CommandArgs&) -> Result<Json> { return cmd_app_info(); }},
        {"cmd_log_frontend",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(level, a.text("level"));
             QUORVIN_ARG(message, a.text("message"));
             return cmd_log_frontend(level, message);
         }},
        {"cmd_workspace_label",
         [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_account_info",
         [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_list_projects",
         [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_list_tasks",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(project_id, a.text("projectId"));
             (void)project_id;
             return not_available_yet();
         }},
        {"cmd_create_task",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(project_id, a.text("projectId"));
             QUORVIN_ARG(name, a.text("name"));
             QUORVIN_ARG(description, a.optional_text("description"));
             QUORVIN_ARG(status, a.text("status"));
             (void)project_id, (void)name, (void)description, (void)status;
             return not_available_yet();
         }},
        {"cmd_today_tracked_seconds",
         [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_status", [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_start", [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_stop", [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_set_assignment",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(project_id, a.optional_text("projectId"));
             QUORVIN_ARG(task_id, a.optional_text("taskId"));
             QUORVIN_ARG(description, a.optional_text("description"));
             QUORVIN_ARG(billable, a.optional_boolean("billable"));
             (void)project_id, (void)task_id, (void)description, (void)billable;
             return not_available_yet();
         }},
        {"cmd_check_update",
         [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_pending_update",
         [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_show_update_window",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(check, a.object("check", [](const Json& j) -> Result<Json> { return j; }));
             (void)check;
             return not_available_yet();
         }},
        {"cmd_dismiss_update",
         [](const CommandArgs&) -> Result<Json> { return not_available_yet(); }},
        {"cmd_skip_update",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(version, a.text("version"));
             (void)version;
             return not_available_yet();
         }},
        {"cmd_download_update",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(url, a.text("url"));
             QUORVIN_ARG(sha256, a.text("sha256"));
             QUORVIN_ARG(size, a.optional_u64("size"));
             (void)url, (void)sha256, (void)size;
             return not_available_yet();
         }},
        {"cmd_install_update",
         [](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(path, a.text("path"));
             (void)path;
             return not_available_yet();
         }},
    };
}

}  // namespace quorvin
