#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace quorvin::testing {

// A fresh HOME with helpers to put settings.json (or obstacles) in place.
class SettingsFixture : public ::testing::Test {
  protected:
    // The agent's own store: settings.json in the configuration directory of this HOME.
    const SettingsStore store = SettingsStore::in_config_dir();

    std::filesystem::path file() const { return home.config_dir() / "settings.json"; }
    std::filesystem::path temporary() const { return home.config_dir() / "settings.json.tmp"; }

    void write_file(std::string_view text) const {
        std::filesystem::create_directories(home.config_dir());
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::string read_file() const {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  public:
    // Every member set away from its default.
    static AgentSettings full_settings() {
        AgentSettings s;
        s.api_base_url = "https://quorvin.example/api";
        s.workspace_id = "ws-1";
        s.default_project_id = "p-1";
        s.default_task_id = "t-1";
        s.default_description = "Writing";
        s.default_billable = true;
        s.idle_threshold_seconds = 120;
        s.capture_interval_seconds = 5;
        s.sync_interval_seconds = 30;
        s.autostart = true;
        s.skipped_update_version = "0.2.0";
        s.screenshot_enabled = true;
        s.screenshot_interval_seconds = 600;
        s.screenshot_jpeg_quality = 55;
        s.screenshot_all_monitors = false;
        s.screenshot_only_when_timer_running = false;
        s.language = "en";
        return s;
    }

    // The file of full_settings() with some members replaced (null in `changes` removes one).
    static std::string full_file_with(const Json& changes = Json::object()) {
        Json object = settings_to_json(full_settings());
        for (const auto& [key, value] : changes.items()) {
            if (value.is_null())
                object.erase(key);
            else
                object[key] = value;
        }
        return object.dump(2);
    }

  protected:
    TempHome home;
};

}  // namespace quorvin::testing
