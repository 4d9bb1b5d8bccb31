#include "update/settings_file.hpp"

#include "settings/settings.hpp"

namespace quorvin::update {

Result<std::string> SettingsFileUpdateSettings::api_base_url() {
    auto settings = store_.load();
    if (!settings)
        return std::unexpected(settings.error());
    return settings->api_base_url;
}

Result<std::optional<std::string>> SettingsFileUpdateSettings::skipped_update_version() {
    auto settings = store_.load();
    if (!settings)
        return std::unexpected(settings.error());
    return settings->skipped_update_version;
}

Status SettingsFileUpdateSettings::set_skipped_update_version(const std::string& version) {
    return store_.update([&](AgentSettings& settings) -> Status {
        settings.skipped_update_version = version;
        return {};
    });
}

}  // namespace quorvin::update
