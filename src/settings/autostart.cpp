#include "settings/autostart.hpp"

#include <fmt/format.h>

#include <optional>
#include <sstream>

#include "core/files.hpp"
#include "core/log.hpp"
#include "core/version.hpp"
#include "settings/settings.hpp"

namespace quorvin {
namespace fs = std::filesystem;

namespace {

// Seconds the session waits before starting the agent, so that the panel's tray host is there.
constexpr int login_delay_seconds = 5;

std::string entry_name() {
    return fmt::format("{}.desktop", app_identifier);
}

std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

// One argument of an Exec key: quoted when it holds a reserved character, "%" doubled (field
// codes), then escaped as a desktop-entry string value.
std::string exec_argument(std::string_view argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    const bool quote = argument.find_first_of(reserved) != std::string_view::npos;
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    if (quote)
        quoted = '"' + quoted + '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else
            value += c;
    }
    return value;
}

// An entry the session would start: present in the [Desktop Entry] group and neither hidden
// nor switched off by GNOME's own key. An unreadable entry starts nothing.
bool entry_enabled(const fs::path& path) {
    const auto text = read_file(path);
    if (!text)
        return false;
    std::istringstream lines(*text);
    bool in_entry = false;
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('[')) {
            in_entry = line.starts_with("[Desktop Entry]");
            found = found || in_entry;
            continue;
        }
        const auto equals = line.find('=');
        if (!in_entry || equals == std::string::npos)
            continue;
        const auto trim = [](std::string_view s) {
            const auto first = s.find_first_not_of(" \t");
            if (first == std::string_view::npos)
                return std::string_view{};
            return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
        };
        const auto key = trim(std::string_view(line).substr(0, equals));
        const auto value = trim(std::string_view(line).substr(equals + 1));
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return found;
}

// The entry that decides: the user's when it exists, else the first system-wide one.
std::optional<fs::path> deciding_entry(const AutostartFolders& folders) {
    std::error_code ec;
    if (fs::exists(folders.user / entry_name(), ec))
        return folders.user / entry_name();
    for (const auto& folder : folders.system) {
        if (fs::exists(folder / entry_name(), ec))
            return folder / entry_name();
    }
    return std::nullopt;
}

bool system_entry_enabled(const AutostartFolders& folders) {
    std::error_code ec;
    for (const auto& folder : folders.system) {
        if (fs::exists(folder / entry_name(), ec))
            return entry_enabled(folder / entry_name());
    }
    return false;
}

std::string state_of(const AutostartFolders& folders) {
    const auto entry = deciding_entry(folders);
    return entry && entry_enabled(*entry) ? "on" : "off";
}

Status write_entry(const AutostartFolders& folders, std::string_view text) {
    if (auto created = create_dir_all(folders.user); !created)
        return created;
    const fs::path path = folders.user / entry_name();
    return replace_file(path, fs::path(path.string() + ".tmp"), text);
}

Status apply(bool enabled, const fs::path& executable, const AutostartFolders& folders) {
    if (enabled)
        return write_entry(folders, autostart_entry_text(executable));
    // A user entry hides a system-wide one only when it says so.
    if (system_entry_enabled(folders)) {
        return write_entry(folders, fmt::format("[Desktop Entry]\nType=Application\nName={}\n"
                                                "Hidden=true\n",
                                                app_name));
    }
    std::error_code ec;
    fs::remove(folders.user / entry_name(), ec);
    if (ec)
        return fail(Error(ec.message(), ec.value()));
    return {};
}

}  // namespace

Result<fs::path> login_executable(const EnvLookup& env, const fs::path& self_link) {
    if (const auto appimage = non_empty(env, "APPIMAGE");
        appimage && fs::path(*appimage).is_absolute())
        return fs::path(*appimage);
    std::error_code ec;
    auto path = fs::read_symlink(self_link, ec);
    if (ec)
        return fail("reading {}: {}", self_link.string(), ec.message());
    // A program file replaced while running (an update) is shown with this suffix; the new
    // file at the same path is the one to start.
    constexpr std::string_view deleted = " (deleted)";
    if (const std::string text = path.string(); text.ends_with(deleted))
        path = text.substr(0, text.size() - deleted.size());
    return path;
}

Result<fs::path> current_executable() {
    return login_executable(process_env());
}

Result<AutostartFolders> autostart_folders(const EnvLookup& env) {
    auto dirs = resolve_dirs(env);
    if (!dirs)
        return std::unexpected(std::move(dirs.error()));
    AutostartFolders folders;
    folders.user = dirs->config_dir.parent_path() / "autostart";
    std::string list = non_empty(env, "XDG_CONFIG_DIRS").value_or("/etc/xdg");
    std::istringstream entries(list);
    for (std::string folder; std::getline(entries, folder, ':');) {
        if (fs::path(folder).is_absolute())
            folders.system.push_back(fs::path(folder) / "autostart");
    }
    return folders;
}

std::string autostart_entry_text(const fs::path& executable) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name={}\n"
        "Icon={}\n"
        "Exec={} --minimised\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n"
        "X-GNOME-Autostart-Delay={}\n",
        app_name, app_identifier, exec_argument(executable.string()), login_delay_seconds);
}

Result<std::string> read_autostart_state(const EnvLookup& env, const ExecutableLookup& executable) {
    if (!executable())
        return fail("autostart.registry");
    const auto folders = autostart_folders(env);
    if (!folders)
        return std::string("off");
    return state_of(*folders);
}

void mirror_autostart_state(const SettingsStore& store, std::string_view state) {
    if (state == "unsupported")
        return;
    const bool on = state == "on";
    const auto settings = store.load();
    if (!settings || settings->autostart == on)
        return;  // nothing to write when it already agrees
    const auto saved = store.update([on](AgentSettings& changed) -> Status {
        changed.autostart = on;
        return {};
    });
    if (!saved)
        log::get().warn("autostart mirror not saved: {}", saved.error().message());
}

Result<Json> cmd_get_autostart(const EnvLookup& env, const ExecutableLookup& executable) {
    auto state = read_autostart_state(env, executable);
    if (!state)
        return std::unexpected(std::move(state.error()));
    return Json(*state);
}

Result<Json> cmd_set_autostart(const SettingsStore& settings, bool enabled, const EnvLookup& env,
                               const ExecutableLookup& executable) {
    const auto program = executable();
    const auto folders = autostart_folders(env);
    std::string word;
    if (!program) {
        word = "autostart.registry";
    } else if (!folders) {
        word = "autostart.not_applied";
    } else if (auto applied = apply(enabled, *program, *folders); !applied) {
        log::get().warn("autostart entry not written: {}", applied.error().message());
        word = "autostart.not_applied";
    }
    if (program && folders) {
        const std::string state = state_of(*folders);
        mirror_autostart_state(settings, state);
        if (word.empty() && state == (enabled ? "on" : "off"))
            return Json(state);
        if (word.empty())
            word = "autostart.not_applied";
    }
    log::get().warn("autostart.set failed: {}", word);
    return fail(word);
}

}  // namespace quorvin
