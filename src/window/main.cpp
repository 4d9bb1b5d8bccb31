// The window process: the web engine, the windows and their pages, started by the agent while a
// window is shown. It speaks only to the agent, over the socket it inherits as descriptor 3, and
// ends when the agent closes it. Only the agent holds the other end (close-on-exec), so that
// also happens when the agent is killed.
#include <gtk/gtk.h>

#include <optional>
#include <string_view>

#include "channel/app_icon.hpp"
#include "core/log.hpp"
#include "core/scoped_env.hpp"
#include "window/desktop_appearance.hpp"
#include "window/window_program.hpp"

namespace {

struct Startup {
    quorvin::WindowProgram* program;
    quorvin::ScopedEnv* without_egl;
    quorvin::ScopedEnv* gdk_without_gl;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvin;
    log::init();

    WindowProgramOptions options;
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
    // This process only shows what the web process painted (software rendering, see
    // web_window.cpp): without GL, neither GDK nor the engine's side here loads the GL driver
    // (with llvmpipe, LLVM: a few hundred milliseconds of loading and about 20 MB). GDK reads
    // its setting once, in gtk_init; the engine probes EGL once, when its web context is made,
    // and finds no EGL vendor then. The web process inherits this environment: it gets its EGL
    // back (it paints with it) and keeps GDK's GL off (it never uses it). The programs started
    // later (the browser for a link) get the user's own environment.
    ScopedEnv gdk_without_gl("GDK_GL", "disable", ScopedEnv::Mode::unless_set);
    ScopedEnv without_egl("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
    g_set_prgname("quorvin-desktop-agent");
    gdk_set_program_class("Quorvin");
    if (!gtk_init_check(nullptr, nullptr)) {
        log::get().error("window process: cannot open the display");
        return 1;
    }
    install_window_icon();
    // Asked now, answered while the engine starts: the first paint already has the scheme.
    DesktopAppearance appearance(gtk_settings_get_default());

    WindowProgram program(options, 3);
    // The agent's first requests (show the window) are answered before the engine starts: the
    // agent's own start-up waits for that answer, and the window is on screen while its page
    // loads.
    Startup startup{&program, &without_egl, &gdk_without_gl};
    g_idle_add(
        [](gpointer data) {
            auto& startup = *static_cast<Startup*>(data);
            startup.program->start_engine();
            startup.without_egl->restore();
            startup.program->load_pages();  // starts the web process
            startup.gdk_without_gl->restore();
            return G_SOURCE_REMOVE;
        },
        &startup);
    return program.run_event_loop();
}
