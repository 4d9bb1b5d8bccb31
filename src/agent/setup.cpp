#include "agent/setup.hpp"

#include <fmt/format.h>

#include "agent/single_instance.hpp"

namespace quorvin {

void run_setup(const SetupHook& hook) {
    const auto& line = hook.startup_line;
    line("plugins.ready");
    line("setup.begin");

    if (hook.install_screenshot_notifier)
        hook.install_screenshot_notifier();
    line("screenshot_notifier.ready");

    if (const auto state = hook.read_autostart()) {
        hook.mirror_autostart(*state);
        line(fmt::format("autostart.{}", *state));
    } else {
        line(fmt::format("autostart.read_failed:{}", state.error().message()));
    }

    if (has_minimised_flag(hook.args)) {
        line("window.skipped:--minimised");
    } else if (AppWindow* main = hook.app.window("main"); !main) {
        line("window.missing:main");
    } else if (const auto shown = main->show(); !shown) {
        line(fmt::format("window.show.failed: {}", shown.error().message()));
    } else {
        (void)main->set_focus();
        line("window.ready");
    }

    if (const auto tray = hook.tray.build(); !tray) {
        line(fmt::format("tray.failed: {}", tray.error().message()));
        // Never leave the user without a way in, "--minimised" or not.
        show_and_focus(hook.app, "main");
    } else {
        if (*tray == TrayOutcome::no_icon)
            line("tray.icon.missing.skipped");
        line("tray.ready");
    }

    line("background_sync.spawn");
    if (hook.spawn_background_sync)
        hook.spawn_background_sync();
    line("setup.done");
}

}  // namespace quorvin
