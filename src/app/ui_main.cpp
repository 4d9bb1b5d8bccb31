// The window process: the web engine, the windows and their pages, started by the agent while a
// window is shown. It speaks only to the agent, over the socket it inherits as descriptor 3, and
// ends when the agent closes it. Only the agent holds the other end (close-on-exec), so that
// also happens when the agent is killed.
#include <gtk/gtk.h>

#include <optional>
#include <string_view>

#include "app/app_icon.hpp"
#include "app/gtk_shell.hpp"
#include "core/log.hpp"

int main(int argc, char** argv) {
    using namespace quorvin;
    log::init();

    ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--automation")
            options.automation = true;
        else if (arg.starts_with("--web-data="))
            options.web_data_dir = std::filesystem::path(arg.substr(11));
    }
    // The pages are small and mostly wait for commands: the JavaScript interpreter runs them
    // fast enough, and without the JIT the web process needs about 8 MB less (and has no
    // writable-executable memory). An explicit setting in the environment wins.
    g_setenv("JSC_useJIT", "0", FALSE);
    g_set_prgname("quorvin-desktop-agent");
    gdk_set_program_class("Quorvin");
    if (!gtk_init_check(nullptr, nullptr)) {
        log::get().error("window process: cannot open the display");
        return 1;
    }
    install_window_icon();

    GtkShell shell(options, 3);
    // The agent's first requests (show the window) are answered before the engine starts: the
    // agent's own start-up waits for that answer, and the window is on screen while its page
    // loads.
    g_idle_add(
        [](gpointer shell) {
            static_cast<GtkShell*>(shell)->load_pages();
            return G_SOURCE_REMOVE;
        },
        &shell);
    return shell.run_event_loop();
}
