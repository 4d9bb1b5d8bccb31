#pragma once

#include "update/update_settings.hpp"

namespace quorvin {
class SettingsStore;
}

namespace quorvin::update {

// The settings file itself, loaded afresh on every call.
class SettingsFileUpdateSettings final : public UpdateSettings {
  public:
    explicit SettingsFileUpdateSettings(const SettingsStore& store) : store_(store) {}

    Result<std::string> api_base_url() override;
    Result<std::optional<std::string>> skipped_update_version() override;
    Status set_skipped_update_version(const std::string& version) override;

  private:
    const SettingsStore& store_;
};

}  // namespace quorvin::update
