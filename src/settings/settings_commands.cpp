#include "settings/settings.hpp"

namespace quorvin {

Result<Json> cmd_get_settings(const SettingsStore& store) {
    auto settings = store.load();
    if (!settings)
        return std::unexpected(std::move(settings.error()));
    return settings_to_json(*settings);
}

Result<Json> cmd_save_settings(const SettingsStore& store, const AgentSettings& incoming) {
    auto saved = store.update([&](AgentSettings& next) -> Status {
        next.api_base_url = incoming.api_base_url;
        next.workspace_id = incoming.workspace_id;
        next.idle_threshold_seconds = incoming.idle_threshold_seconds;
        next.capture_interval_seconds = incoming.capture_interval_seconds;
        next.sync_interval_seconds = incoming.sync_interval_seconds;
        if (incoming.default_project_id != next.default_project_id) {
            next.default_project_id = incoming.default_project_id;
            next.default_task_id.reset();  // a task belongs to its project
        }
        return {};
    });
    if (!saved)
        return std::unexpected(std::move(saved.error()));
    return Json(nullptr);
}

Result<Json> cmd_set_language(const SettingsStore& store, std::string_view language,
                              const std::function<void()>& rebuild_tray_menu) {
    auto saved = store.update([&](AgentSettings& settings) -> Status {
        settings.language = normalize_language(language);
        return {};
    });
    if (!saved)
        return std::unexpected(std::move(saved.error()));
    if (rebuild_tray_menu)
        rebuild_tray_menu();
    return Json(nullptr);
}

}  // namespace quorvin
