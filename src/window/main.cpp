// The window process: the web engine, the windows and their pages, started by the agent while a
// window is shown. It speaks only to the agent, over the socket it inherits as descriptor 3, and
// ends when the agent closes it. Only the agent holds the other end (close-on-exec), so that
// also happens when the agent is killed.
#include <gtk/gtk.h>
#include <poll.h>

#include <optional>
#include <string_view>

#include "core/log.hpp"
#include "core/scoped_env.hpp"
#include "window/desktop_appearance.hpp"
#include "window/window_icon.hpp"
#include "window/window_program.hpp"

namespace {

// The descriptor the agent hands the channel over on.
constexpr int channel_fd = 3;

// The agent starts this process before it knows whether another instance runs; when one does,
// it hands over and ends at once, and this process has nothing to show.
bool agent_gone() {
    pollfd channel{.fd = channel_fd, .events = POLLIN, .revents = 0};
    return ::poll(&channel, 1, 0) == 1 && (channel.revents & (POLLHUP | POLLNVAL)) != 0;
}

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
    if (agent_gone())
        return 0;
    g_set_prgname("quorvin-desktop-agent");
    gdk_set_program_class("Quorvin");
    if (!gtk_init_check(nullptr, nullptr)) {
        log::get().error("window process: cannot open the display");
        return 1;
    }

    // The web process's start is the longest wait before the first paint: it is started
    // first, and this process does the rest of its own start (the icons, the desktop's colour
    // scheme, the agent's first requests) while that one loads. The portal's answer comes
    // long before the page's first paint.
    WindowProgram program(options, channel_fd);
    program.start_engine();
    without_egl.restore();
    program.load_pages();  // starts the web process
    gdk_without_gl.restore();
    DesktopAppearance appearance(gtk_settings_get_default());
    install_window_icon();
    return program.run_event_loop();
}
