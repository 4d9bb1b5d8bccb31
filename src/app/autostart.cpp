#include "app/autostart.hpp"

#include "core/log.hpp"
#include "settings/settings.hpp"

namespace quorvin {

Result<std::filesystem::path> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fail("reading /proc/self/exe: {}", ec.message());
    return path;
}

Result<std::string> read_autostart_state(const ExecutableLookup& executable) {
    if (!executable())
        return fail("autostart.registry");
    return std::string("unsupported");
}

void mirror_autostart_state(std::string_view state) {
    if (state == "unsupported")
        return;
    auto settings = load_settings();
    if (!settings)
        return;
    const bool on = state == "on";
    if (settings->autostart == on)
        return;
    settings->autostart = on;
    if (auto saved = save_settings(*settings); !saved)
        log::get().warn("autostart mirror not saved: {}", saved.error().message());
}

Result<Json> cmd_get_autostart(const ExecutableLookup& executable) {
    auto state = read_autostart_state(executable);
    if (!state)
        return std::unexpected(std::move(state.error()));
    return Json(*state);
}

Result<Json> cmd_set_autostart(bool /*enabled*/, const ExecutableLookup& executable) {
    const std::string_view word = executable() ? "autostart.unsupported" : "autostart.registry";
    if (const auto state = read_autostart_state(executable))
        mirror_autostart_state(*state);
    log::get().warn("autostart.set failed: {}", word);
    return fail(std::string(word));
}

}  // namespace quorvin
