#include "core/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quorvin {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> home_from_password_database() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

fs::path base_dir(const EnvLookup& env, const char* variable, const fs::path& home,
                  const char* fallback) {
    const auto value = env(variable);
    if (value && !value->empty() && fs::path(*value).is_absolute())
        return fs::path(*value);
    return home / fallback;
}

}  // namespace

EnvLookup process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (std::string_view(name) == "HOME" && (!value || value[0] == '\0')) {
            return home_from_password_database();
        }
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

Result<Dirs> resolve_dirs(const EnvLookup& env) {
    const auto home = env("HOME");
    if (!home || home->empty())
        return fail("failed to resolve OS-specific config dir");
    Dirs dirs;
    dirs.home = *home;
    const fs::path data_home = base_dir(env, "XDG_DATA_HOME", dirs.home, ".local/share");
    dirs.data_dir = data_home / "desktop-agent";
    dirs.config_dir = base_dir(env, "XDG_CONFIG_HOME", dirs.home, ".config") / "desktop-agent";
    dirs.log_dir = data_home / "logs";
    return dirs;
}

Status create_dir_all(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return fail(
            Error(ec.message(), ec.value()).context(fmt::format("creating {}", dir.string())));
    }
    return {};
}

}  // namespace quorvin
