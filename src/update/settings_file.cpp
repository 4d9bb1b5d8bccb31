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
    auto settings = load_settings();
    if (!settings)
        return std::unexpected(settings.error());
    settings->skipped_update_version = version;
    return save_settings(*settings);
}

}  // namespace quorvin::update
