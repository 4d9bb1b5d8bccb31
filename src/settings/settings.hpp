#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvin {

// Every user-adjustable setting, in the order of settings.json and of the front-end's object.
// Not cached anywhere: each reader loads the store afresh and each writer changes its own members
// through SettingsStore::update, which loads, changes and saves the whole record one writer at a
// time.
struct AgentSettings {
    std::string api_base_url;  // required in the file
    std::optional<std::string> workspace_id;
    std::optional<std::string> default_project_id;
    std::optional<std::string> default_task_id;
    std::optional<std::string> default_description;
    bool default_billable = false;
    std::uint64_t idle_threshold_seconds = 300;   // required in the file
    std::uint64_t capture_interval_seconds = 10;  // required in the file
    std::uint64_t sync_interval_seconds = 15;
    bool autostart = false;
    std::optional<std::string> skipped_update_version;
    bool screenshot_enabled = false;
    std::uint64_t screenshot_interval_seconds = 300;
    std::uint8_t screenshot_jpeg_quality = 70;
    bool screenshot_all_monitors = true;
    bool screenshot_only_when_timer_running = true;
    std::string language = "fr";

    bool operator==(const AgentSettings&) const = default;
};

// The server address of a fresh install: the local development server.
inline constexpr std::string_view default_api_base_url = "http://localhost:8080/api";

// The record used when no settings.json exists.
AgentSettings default_settings();

// "fr", "en", "ko" or "ja" from a loose text ("  FR_ca " -> "fr", "ko-KR" -> "ko"); anything
// else, the empty text included, gives "fr".
std::string normalize_language(std::string_view text);

// The record as a JSON object with the 17 members in file order (null for absent texts).
Json settings_to_json(const AgentSettings& settings);
// Reads a JSON object with the per-member defaults: "missing field `{}`" for a required member,
// a type error for a member of the wrong type; unknown members are ignored. No normalisation.
Result<AgentSettings> settings_from_json(const Json& object);

// The file text: two-space indentation, no line break after the closing brace.
std::string settings_file_text(const AgentSettings& settings);
// Parses file text: one leading byte-order mark is skipped, "duplicate field `{}`" for a member
// given twice, trailing non-blank text is an error. No normalisation.
Result<AgentSettings> parse_settings_text(std::string_view text);

// settings.json in the configuration directory, which is created (with parents) first.
Result<std::filesystem::path> settings_path();

// Defaults when the file is absent (nothing is written); otherwise the parsed and normalised
// record, or "reading {}" / "parsing {}" with the path.
Result<AgentSettings> load_settings_file(const std::filesystem::path& path);

// Writes settings.json.tmp beside the file, then renames it over settings.json, so readers see
// the old or the new file, never a partial one ("writing {}" / "renaming to {}").
Status save_settings_file(const std::filesystem::path& path, const AgentSettings& settings);

// Changes some members of the stored record. Commands run on several threads: every
// load-change-save of the process (and every save) runs under one lock, so two writers never
// lose each other's change nor share the temporary file. A failed load, or a change answering
// an error, writes nothing.
using SettingsChange = std::function<Status(AgentSettings&)>;
Status update_settings_file(const std::filesystem::path& path, const SettingsChange& change);

// The settings file as the program reaches it: the agent builds one at start-up (in the user's
// configuration directory) and hands it to whoever reads or changes the settings; tests give
// one on a file of their own. Loads read the file afresh; changes go through the file functions
// above, under their lock.
class SettingsStore {
  public:
    // settings.json in the configuration directory, resolved (and created) at each use.
    static SettingsStore in_config_dir() { return SettingsStore(std::nullopt); }
    explicit SettingsStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

    Result<std::filesystem::path> path() const;
    Result<AgentSettings> load() const;
    Status save(const AgentSettings& settings) const;
    Status update(const SettingsChange& change) const;

  private:
    std::optional<std::filesystem::path> file_;
};

// Commands. Failures carry the text the front-end gets as error.message().
// cmd_get_settings: the loaded record as a JSON object.
Result<Json> cmd_get_settings(const SettingsStore& store);
// cmd_save_settings: takes the server address, workspace, the three intervals and the default
// project (a changed project clears the default task) from `incoming`; everything else is kept
// from the current file. Answers null. The router parses the argument with settings_from_json.
Result<Json> cmd_save_settings(const SettingsStore& store, const AgentSettings& incoming);
// cmd_set_language: stores the normalised language; after a successful save, calls
// rebuild_tray_menu (when given) to redraw the tray menu in the new language. Answers null.
Result<Json> cmd_set_language(const SettingsStore& store, std::string_view language,
                              const std::function<void()>& rebuild_tray_menu = {});

}  // namespace quorvin
