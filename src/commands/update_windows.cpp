#include "commands/update_windows.hpp"

namespace quorvin {

std::optional<bool> AppUpdateWindows::main_window_visible() {
    AppWindow* main = app_.window("main");
    if (!main)
        return std::nullopt;
    const auto visible = main->is_visible();
    return visible ? std::optional<bool>(*visible) : std::nullopt;
}

bool AppUpdateWindows::update_window_exists() {
    return app_.window("update") != nullptr;
}

void AppUpdateWindows::centre_update_window() {
    if (AppWindow* update = app_.window("update"))
        (void)update->center();
}

void AppUpdateWindows::emit_update_offer(const Json& payload) {
    if (AppWindow* update = app_.window("update"))
        (void)update->emit("update-offer", payload);
}

Status AppUpdateWindows::show_update_window() {
    AppWindow* update = app_.window("update");
    return update ? update->show() : fail("window `update` not found");
}

void AppUpdateWindows::focus_update_window() {
    if (AppWindow* update = app_.window("update"))
        (void)update->set_focus();
}

Status AppUpdateWindows::hide_update_window() {
    AppWindow* update = app_.window("update");
    return update ? update->hide() : Status{};
}

}  // namespace quorvin
