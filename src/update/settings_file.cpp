#include "update/settings_file.hpp"

#include "settings/settings.hpp"

namespace quorvin::update {

Result<std::string> SettingsFileUpdateSettings::api_base_url() {
    auto settings = load_settings();
    if (!settings)
        return std::unexpected(settings.error());
    return settings->api_base_url;
}

Result<std::optional<std::string>> SettingsFileUpdateSettings::skipped_update_version() {
    auto settings = load_settings();
    if (!settings)
        return std::unexpected(settings.error());
    return settings->skipped_update_version;
}

Status SettingsFileUpdateSettings::set_skipped_update_version(const std::string& version) {
    return update_settings([&](AgentSettings& settings) -> Status {
        settings.skipped_update_version = version;
        return {};
    });
}

}  // namespace quorvin::update
