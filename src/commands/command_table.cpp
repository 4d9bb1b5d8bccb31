#include "commands/command_table.hpp"

#include <memory>
#include <thread>

#include "api/account.hpp"
#include "api/http_client.hpp"
#include "api/today.hpp"
#include "commands/app_commands.hpp"
#include "commands/update_windows.hpp"
#include "connection_code/connection_code.hpp"
#include "core/version.hpp"
#include "settings/autostart.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks.hpp"
#include "token_store/token_store.hpp"
#include "tracker/run_control.hpp"
#include "update/download.hpp"
#include "update/install.hpp"
#include "update/offer.hpp"
#include "update/settings_file.hpp"
#include "update/update_check.hpp"

namespace quorvin {
namespace {

// Reads each argument in turn; the first one that fails ends the call before the body runs.
#define QUORVIN_ARG(var, expr)                                \
    auto var##_arg = (expr);                                  \
    if (!var##_arg)                                           \
        return std::unexpected(std::move(var##_arg.error())); \
    auto& var = *var##_arg

Result<Json> null_answer(Status status) {
    if (!status)
        return std::unexpected(std::move(status.error()));
    return nullptr;
}

template <class T>
Result<Json> json_answer(Result<T> result) {
    if (!result)
        return std::unexpected(std::move(result.error()));
    return Json(std::move(*result));
}

// The update commands' collaborators, shared by their table entries.
struct UpdateDeps {
    UpdateDeps(AppHandle& app, const SettingsStore& store) : settings(store), windows(app) {}
    update::SettingsFileUpdateSettings settings;
    update::PosixProcessLauncher launcher;
    AppUpdateWindows windows;
};

}  // namespace

std::vector<Command> command_table(const CommandDeps& deps) {
    auto updates = std::make_shared<UpdateDeps>(deps.app, deps.settings);
    const SettingsStore* settings = &deps.settings;
    const auto env = std::make_shared<const EnvLookup>(deps.env);
    AppHandle* app = &deps.app;
    AppState* state = &deps.state;
    const auto tracker = std::make_shared<const TrackerServices>(deps.tracker);
    // The server, the keyring and the pairing targets of every command below.
    const auto api =
        std::make_shared<const ApiServices>(real_api_services(deps.settings, deps.secrets));
    SecretBackend* secrets = &deps.secrets;
    const auto pairing =
        std::make_shared<const PairingTargets>(real_pairing_targets(deps.settings, deps.secrets));
    return {
        {"cmd_get_settings", [settings](const CommandArgs&) { return cmd_get_settings(*settings); },
         Lane::local},
        {"cmd_save_settings",
         [settings](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(incoming, a.object("settings", settings_from_json));
             return cmd_save_settings(*settings, incoming);
         },
         Lane::local},
        {"cmd_set_language",
         [settings, rebuild = deps.rebuild_tray_menu](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(language, a.text("language"));
             return cmd_set_language(*settings, language, rebuild);
         },
         Lane::local},
        {"cmd_set_token",
         [secrets](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(token, a.text("token"));
             return cmd_set_token(token, *secrets);
         }},
        {"cmd_clear_token", [secrets](const CommandArgs&) { return cmd_clear_token(*secrets); }},
        {"cmd_has_token", [secrets](const CommandArgs&) { return cmd_has_token(*secrets); }},
        {"cmd_import_connection_code",
         [pairing](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(code, a.text("code"));
             return cmd_import_connection_code(code, *pairing);
         }},
        {"cmd_get_autostart", [env](const CommandArgs&) { return cmd_get_autostart(*env); },
         Lane::local},
        {"cmd_set_autostart",
         [settings, env](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(enabled, a.boolean("enabled"));
             return cmd_set_autostart(*settings, enabled, *env);
         },
         Lane::local},
        {"cmd_app_info", [](const CommandArgs&) -> Result<Json> { return cmd_app_info(); },
         Lane::local},
        {"cmd_log_frontend",
         [env](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(level, a.text("level"));
             QUORVIN_ARG(message, a.text("message"));
             return cmd_log_frontend(level, message, *env);
         },
         Lane::local},
        {"cmd_workspace_label", [api](const CommandArgs&) { return cmd_workspace_label(*api); }},
        {"cmd_account_info", [api](const CommandArgs&) { return cmd_account_info(*api); }},
        {"cmd_list_projects", [api](const CommandArgs&) { return cmd_list_projects(*api); }},
        {"cmd_list_tasks",
         [api](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(project_id, a.text("projectId"));
             return cmd_list_tasks(project_id, *api);
         }},
        {"cmd_create_task",
         [api](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(project_id, a.text("projectId"));
             QUORVIN_ARG(name, a.text("name"));
             QUORVIN_ARG(description, a.optional_text("description"));
             QUORVIN_ARG(status, a.text("status"));
             return cmd_create_task(project_id, name, description, status, *api);
         }},
        {"cmd_today_tracked_seconds",
         [api](const CommandArgs&) { return cmd_today_tracked_seconds(*api); }},
        {"cmd_status",
         [state](const CommandArgs&) -> Result<Json> { return cmd_status(*state->tracker); },
         Lane::local},
        {"cmd_start",
         [state, tracker](const CommandArgs&) { return cmd_start(*state->tracker, *tracker); }},
        {"cmd_stop",
         [state, tracker](const CommandArgs&) { return cmd_stop(*state->tracker, *tracker); }},
        {"cmd_set_assignment",
         [settings](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(project_id, a.optional_text("projectId"));
             QUORVIN_ARG(task_id, a.optional_text("taskId"));
             QUORVIN_ARG(description, a.optional_text("description"));
             QUORVIN_ARG(billable, a.optional_boolean("billable"));
             return cmd_set_assignment(*settings, {project_id, task_id, description, billable});
         },
         Lane::local},
        {"cmd_check_update",
         [updates, env](const CommandArgs&) -> Result<Json> {
             auto http = shared_http_client();
             if (!http)
                 return std::unexpected(std::move(http.error()));
             auto check = update::cmd_check_update(
                 {updates->settings, **http, *env, std::string(app_version)});
             if (!check)
                 return std::unexpected(std::move(check.error()));
             return update::update_check_to_json(*check);
         }},
        {"cmd_pending_update",
         [state](const CommandArgs&) -> Result<Json> {
             const auto pending = update::cmd_pending_update(state->pending_update);
             return pending ? update::update_check_to_json(*pending) : Json(nullptr);
         },
         Lane::local},
        {"cmd_show_update_window",
         [state, updates](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(check, a.object("check", update::update_check_from_json));
             return json_answer(
                 update::cmd_show_update_window(state->pending_update, updates->windows, check));
         },
         Lane::local},
        {"cmd_dismiss_update",
         [updates](const CommandArgs&) {
             return null_answer(update::cmd_dismiss_update(updates->windows));
         },
         Lane::local},
        {"cmd_skip_update",
         [updates](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(version, a.text("version"));
             return null_answer(
                 update::cmd_skip_update(updates->settings, updates->windows, version));
         },
         Lane::local},
        {"cmd_download_update",
         [env](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(url, a.text("url"));
             QUORVIN_ARG(sha256, a.text("sha256"));
             QUORVIN_ARG(size, a.optional_u64("size"));
             auto http = shared_http_client();
             if (!http)
                 return std::unexpected(std::move(http.error()));
             return json_answer(update::cmd_download_update(**http, *env, url, sha256, size));
         }},
        {"cmd_install_update",
         [app, state, tracker, updates, env, release = deps.release_instance_name,
          reclaim = deps.reclaim_instance_name](const CommandArgs& a) -> Result<Json> {
             QUORVIN_ARG(path, a.text("path"));
             const update::InstallDeps install{
                 .env = *env,
                 .launcher = updates->launcher,
                 .stop_tracking =
                     [state, tracker] {
                         stop_tracking(*state->tracker, *tracker, StopAnnouncement::silent);
                     },
                 .schedule_exit =
                     [app](std::chrono::milliseconds delay) { app->exit_after(delay, 0); },
                 .release_instance_name = release,
                 .reclaim_instance_name = reclaim,
             };
             return null_answer(update::cmd_install_update(install, path));
         }},
        // The tray's quit item for desktops without a tray: the run ends as the tray ends it.
        {"cmd_quit",
         [app, state, tracker](const CommandArgs&) -> Result<Json> {
             stop_tracking(*state->tracker, *tracker, StopAnnouncement::silent);
             app->exit(0);
             return Json(nullptr);
         }},
    };
}

}  // namespace quorvin
