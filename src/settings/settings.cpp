#include "settings/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>

#include "core/files.hpp"
#include "core/paths.hpp"

namespace quorvin {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The JSON type name a member of the wrong type is reported with.
std::string_view type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean";
        case Json::value_t::string:
            return "string";
        case Json::value_t::array:
            return "array";
        case Json::value_t::object:
            return "object";
        case Json::value_t::number_float:
            return "floating point number";
        default:
            return "integer";
    }
}

std::unexpected<Error> wrong_type(std::string_view key, const Json& value,
                                  std::string_view expected) {
    return fail("invalid type for field `{}`: {}, expected {}", key, type_name(value), expected);
}

// Reads the members of one object; a member absent from the object keeps the value it had.
class MemberReader {
  public:
    explicit MemberReader(const Json& object) : object_(object) {}

    const Json* find(std::string_view key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    Status text(std::string_view key, std::string& out, bool required) const {
        const Json* value = find(key);
        if (!value)
            return required ? fail("missing field `{}`", key) : Status{};
        if (!value->is_string())
            return wrong_type(key, *value, "a string");
        out = value->get<std::string>();
        return {};
    }

    Status optional_text(std::string_view key, std::optional<std::string>& out) const {
        const Json* value = find(key);
        if (!value)
            return {};
        if (value->is_null()) {
            out.reset();
            return {};
        }
        if (!value->is_string())
            return wrong_type(key, *value, "a string or null");
        out = value->get<std::string>();
        return {};
    }

    Status boolean(std::string_view key, bool& out) const {
        const Json* value = find(key);
        if (!value)
            return {};
        if (!value->is_boolean())
            return wrong_type(key, *value, "a boolean");
        out = value->get<bool>();
        return {};
    }

    template <class Unsigned>
    Status unsigned_number(std::string_view key, Unsigned& out, bool required) const {
        const Json* value = find(key);
        if (!value)
            return required ? fail("missing field `{}`", key) : Status{};
        if (value->is_number_unsigned()) {
            const auto number = value->get<std::uint64_t>();
            if (number <= std::numeric_limits<Unsigned>::max()) {
                out = static_cast<Unsigned>(number);
                return {};
            }
        } else if (!value->is_number_integer()) {
            return wrong_type(key, *value, "an unsigned integer");
        }
        return fail("invalid value for field `{}`: {}, expected an integer from 0 to {}", key,
                    value->dump(), std::uint64_t{std::numeric_limits<Unsigned>::max()});
    }

  private:
    const Json& object_;
};

}  // namespace

AgentSettings default_settings() {
    AgentSettings settings;
    settings.api_base_url = std::string(default_api_base_url);
    return settings;
}

std::string normalize_language(std::string_view text) {
    constexpr std::string_view blank = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(blank);
    text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
    text = text.substr(0, text.find_last_not_of(blank) + 1);
    std::string code;
    for (char c : text) {
        if (c == '-' || c == '_')
            break;
        code += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (std::string_view known : {"fr", "en", "ko", "ja"}) {
        if (code == known)
            return code;
    }
    return "fr";
}

Json settings_to_json(const AgentSettings& s) {
    Json object = Json::object();
    object["api_base_url"] = s.api_base_url;
    object["workspace_id"] = json_or_null(s.workspace_id);
    object["default_project_id"] = json_or_null(s.default_project_id);
    object["default_task_id"] = json_or_null(s.default_task_id);
    object["default_description"] = json_or_null(s.default_description);
    object["default_billable"] = s.default_billable;
    object["idle_threshold_seconds"] = s.idle_threshold_seconds;
    object["capture_interval_seconds"] = s.capture_interval_seconds;
    object["sync_interval_seconds"] = s.sync_interval_seconds;
    object["autostart"] = s.autostart;
    object["skipped_update_version"] = json_or_null(s.skipped_update_version);
    object["screenshot_enabled"] = s.screenshot_enabled;
    object["screenshot_interval_seconds"] = s.screenshot_interval_seconds;
    object["screenshot_jpeg_quality"] = s.screenshot_jpeg_quality;
    object["screenshot_all_monitors"] = s.screenshot_all_monitors;
    object["screenshot_only_when_timer_running"] = s.screenshot_only_when_timer_running;
    object["language"] = s.language;
    return object;
}

Result<AgentSettings> settings_from_json(const Json& object) {
    if (!object.is_object())
        return fail("invalid type: {}, expected an AgentSettings object", type_name(object));
    const MemberReader read(object);
    AgentSettings s = default_settings();
    Status status = read.text("api_base_url", s.api_base_url, true);
    auto next = [&status](auto&& step) {
        if (status)
            status = step();
    };
    next([&] { return read.optional_text("workspace_id", s.workspace_id); });
    next([&] { return read.optional_text("default_project_id", s.default_project_id); });
    next([&] { return read.optional_text("default_task_id", s.default_task_id); });
    next([&] { return read.optional_text("default_description", s.default_description); });
    next([&] { return read.boolean("default_billable", s.default_billable); });
    next([&] {
        return read.unsigned_number("idle_threshold_seconds", s.idle_threshold_seconds, true);
    });
    next([&] {
        return read.unsigned_number("capture_interval_seconds", s.capture_interval_seconds, true);
    });
    next([&] {
        return read.unsigned_number("sync_interval_seconds", s.sync_interval_seconds, false);
    });
    next([&] { return read.boolean("autostart", s.autostart); });
    next([&] { return read.optional_text("skipped_update_version", s.skipped_update_version); });
    next([&] { return read.boolean("screenshot_enabled", s.screenshot_enabled); });
    next([&] {
        return read.unsigned_number("screenshot_interval_seconds", s.screenshot_interval_seconds,
                                    false);
    });
    next([&] {
        return read.unsigned_number("screenshot_jpeg_quality", s.screenshot_jpeg_quality, false);
    });
    next([&] { return read.boolean("screenshot_all_monitors", s.screenshot_all_monitors); });
    next([&] {
        return read.boolean("screenshot_only_when_timer_running",
                            s.screenshot_only_when_timer_running);
    });
    next([&] { return read.text("language", s.language, false); });
    if (!status)
        return std::unexpected(std::move(status.error()));
    return s;
}

std::string settings_file_text(const AgentSettings& settings) {
    // Texts come from JSON or from the program itself; a stray invalid byte must not make the
    // save throw, so it is written as U+FFFD.
    return settings_to_json(settings).dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<AgentSettings> parse_settings_text(std::string_view text) {
    if (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    // The JSON reader would quietly skip a second mark; only one is allowed.
    if (text.starts_with(byte_order_mark))
        return fail("expected value at line 1 column 1");
    auto json = parse_json_strict(text);
    if (!json)
        return std::unexpected(std::move(json.error()));
    return settings_from_json(*json);
}

Result<fs::path> settings_path() {
    auto dirs = resolve_dirs();
    if (!dirs)
        return std::unexpected(std::move(dirs.error()));
    if (auto created = create_dir_all(dirs->config_dir); !created)
        return std::unexpected(std::move(created.error()));
    return dirs->config_dir / "settings.json";
}

Result<AgentSettings> load_settings_file(const fs::path& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0)
        return default_settings();  // normally: no file yet
    auto text = read_file(path);
    if (!text)
        return fail(std::move(text.error()).context(fmt::format("reading {}", path.string())));
    auto settings = parse_settings_text(*text);
    if (!settings)
        return fail(std::move(settings.error()).context(fmt::format("parsing {}", path.string())));
    if (settings->sync_interval_seconds == 60)
        settings->sync_interval_seconds = 15;  // the old default, from before the faster sync
    settings->language = normalize_language(settings->language);
    return settings;
}

namespace {

std::mutex& writer_lock() {
    static std::mutex lock;
    return lock;
}

Status write_settings_file(const fs::path& path, const AgentSettings& settings) {
    fs::path temporary = path;
    temporary.replace_extension("json.tmp");
    return replace_file(path, temporary, settings_file_text(settings));
}

}  // namespace

Status save_settings_file(const fs::path& path, const AgentSettings& settings) {
    std::lock_guard lock(writer_lock());
    return write_settings_file(path, settings);
}

Status update_settings_file(const fs::path& path, const SettingsChange& change) {
    std::lock_guard lock(writer_lock());
    auto settings = load_settings_file(path);
    if (!settings)
        return std::unexpected(std::move(settings.error()));
    if (auto changed = change(*settings); !changed)
        return changed;
    return write_settings_file(path, *settings);
}

Result<fs::path> SettingsStore::path() const {
    if (file_)
        return *file_;
    return settings_path();
}

Result<AgentSettings> SettingsStore::load() const {
    auto file = path();
    if (!file)
        return std::unexpected(std::move(file.error()));
    return load_settings_file(*file);
}

Status SettingsStore::save(const AgentSettings& settings) const {
    auto file = path();
    if (!file)
        return std::unexpected(std::move(file.error()));
    return save_settings_file(*file, settings);
}

Status SettingsStore::update(const SettingsChange& change) const {
    auto file = path();
    if (!file)
        return std::unexpected(std::move(file.error()));
    return update_settings_file(*file, change);
}

}  // namespace quorvin
