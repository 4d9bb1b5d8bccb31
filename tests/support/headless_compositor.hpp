#pragma once

// A headless Wayland compositor of the test's own, with its clients: the runtime directory,
// the socket, the compositor's control command and the processes started in its session.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <compare>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.hpp"
#include "support/private_bus.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace quorvin::testing {

// A process ended (SIGTERM, then waited for) by the destructor unless it ended before.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& output) {
        std::vector<char*> args, vars;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        for (const auto& var : env)
            vars.push_back(const_cast<char*>(var.c_str()));
        vars.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), vars.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("cannot start " + argv[0]);
    }
    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        return *this;
    }
    ~ChildProcess() { stop(); }

    // The exit status as waitpid gives it; -1 when nothing runs.
    int stop() {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        return wait();
    }
    int wait() {
        int status = -1;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        return status;
    }
    pid_t pid() const { return pid_; }
    bool signal(int number) const { return pid_ > 0 && ::kill(pid_, number) == 0; }

  private:
    pid_t pid_ = -1;
};

// A compositor's release, major.minor: where behaviour differs between releases (the idle
// protocols sway offers, how KWin reports a change of window), the tests ask which one runs.
struct CompositorVersion {
    int major = 0;
    int minor = 0;
    auto operator<=>(const CompositorVersion&) const = default;
};

// The first "<major>.<minor>" in a program's --version text ("sway version 1.10.1", "kwin 6.3.6",
// "GNOME Shell 48.7").
inline CompositorVersion parse_version(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        int major = 0, minor = 0, read = 0;
        if (std::isdigit(static_cast<unsigned char>(text[at])) &&
            (at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]))) &&
            std::sscanf(text.c_str() + at, "%d.%d%n", &major, &minor, &read) == 2)
            return {major, minor};
    }
    return {};
}

// A headless compositor in a runtime directory of its own. KWin and GNOME Shell also get a
// private session bus (and the shell a stand-in system bus), which the test joins with
// join_session_bus(). Focus moves by the compositor's own means: swaymsg, a KWin script, the
// shell's Eval (opened by a test extension).
class HeadlessCompositor {
  public:
    enum class Kind { sway, kwin, gnome_shell };

    // `monitors`: GNOME Shell's virtual monitors, "<width>x<height>" each, left to right.
    explicit HeadlessCompositor(Kind kind = Kind::sway,
                                std::vector<std::string> monitors = {"1280x800"})
        : kind_(kind), monitors_(std::move(monitors)) {
        switch (kind) {
            case Kind::sway:
                start_sway();
                break;
            case Kind::kwin:
                start_kwin();
                break;
            case Kind::gnome_shell:
                start_gnome_shell();
                break;
        }
    }
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // The release of the running compositor.
    CompositorVersion version() const { return version_; }

    // Absolute path of the Wayland socket; libwayland takes it as a display name.
    const std::filesystem::path& socket() const { return socket_; }
    // The home (and runtime) directory of the compositor's clients.
    const std::filesystem::path& home() const { return dir_.path(); }
    // Makes this process a client of the compositor's session bus and socket.
    void join_session() const {
        ::setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
        if (session_bus_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", session_bus_->address().c_str(), 1);
    }

    // The environment of a client of this compositor.
    std::vector<std::string> client_env() const {
        return session_env({"WAYLAND_DISPLAY=" + socket_.string(), "SWAYSOCK=" + control_.string(),
                            "GDK_BACKEND=wayland"});
    }
    // Starts a client that runs until the test ends it; its output goes to the log.
    ChildProcess spawn(const std::vector<std::string>& argv) const {
        return ChildProcess(argv, client_env(), dir_ / "clients.log");
    }
    // Runs a client to its end; answers whether it exited with 0.
    bool run(const std::vector<std::string>& argv) const {
        const int status = spawn(argv).wait();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // How a coloured window takes its monitor: as the compositor places it, all of it, or all
    // but the desktop's panels.
    enum class Fill { placed, full_screen, maximised };
    // A window titled `title` with app id `app_id` (a GTK 3 client), filled with `colour` (CSS,
    // "#ff0000") when given.
    ChildProcess open_window(const std::string& app_id, const std::string& title,
                             const std::string& colour = {}, Fill fill = Fill::placed) const {
        // Debian's interpreter: python3-gi is installed for it, not for one earlier on PATH.
        std::vector<std::string> argv = {
            "/usr/bin/python3",
            std::string(QUORVIN_SOURCE_DIR) + "/tests/support/wayland_window.py", app_id, title};
        if (!colour.empty())
            argv.push_back(colour);
        if (!colour.empty() && fill != Fill::placed)
            argv.push_back(fill == Fill::full_screen ? "fullscreen" : "maximized");
        return spawn(argv);
    }
    // Moves the focus to the window titled `title`.
    bool focus(const std::string& title) const {
        switch (kind_) {
            case Kind::sway:
                return run({"swaymsg", "[title=\"" + title + "\"] focus"});
            case Kind::kwin:
                return run_kwin_script(
                    "const all = workspace.windowList ? workspace.windowList() : "
                    "workspace.clientList();\n"
                    "for (const w of all) if (w.caption === \"" +
                    title +
                    "\") "
                    "workspace.activeWindow !== undefined ? (workspace.activeWindow = w) : "
                    "(workspace.activeClient = w);\n");
            case Kind::gnome_shell:
                return eval_shell(
                           "const w = global.get_window_actors().map(a => a.meta_window)"
                           ".find(w => w.get_title() === '" +
                           title +
                           "'); if (w) w.activate(global.get_current_time()); "
                           "global.display.focus_window === w") == "true";
        }
        return false;
    }
    // Input the compositor counts as user activity (sway; a key press on GNOME Shell too).
    bool nudge_pointer() const { return run({"swaymsg", "seat - cursor move 5 5"}); }
    bool press_key() const {
        if (kind_ == Kind::gnome_shell)
            return inject_input(1, 0);
        return run({"wtype", "-k", "Shift_L"});
    }
    // GNOME Shell: `presses` presses and releases of Shift, then `moves` pointer moves, through
    // Mutter's remote-desktop devices.
    bool inject_input(int presses, int moves) const {
        return run({"/usr/bin/python3",
                    std::string(QUORVIN_SOURCE_DIR) + "/tests/support/mutter_key.py",
                    std::to_string(presses), std::to_string(moves)});
    }

    // Whether `name` has an owner on the compositor's session bus.
    bool on_bus(const std::string& name) const {
        return call_bus({"org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.NameHasOwner", name})
                   .find("true") != std::string::npos;
    }
    // `gdbus call` on the session bus: destination, path, method, arguments; the reply text.
    // With `as_user`, the call is made as that user (the test runs as root).
    std::string call_bus(const std::vector<std::string>& call,
                         std::optional<uid_t> as_user = std::nullopt) const {
        std::vector<std::string> argv = {"gdbus",         "call",  "--session", "--dest", call[0],
                                         "--object-path", call[1], "--method",  call[2]};
        argv.insert(argv.end(), call.begin() + 3, call.end());
        if (as_user) {
            const std::string id = std::to_string(*as_user);
            argv.insert(argv.begin(),
                        {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        }
        const auto reply = dir_ / "reply";
        std::filesystem::remove(reply);
        ChildProcess(argv, client_env(), reply).wait();
        std::stringstream text;
        text << std::ifstream(reply).rdbuf();
        return text.str();
    }

    // Runs `code` in GNOME Shell (opened by the test extension); its result as JSON text.
    std::string eval_shell(const std::string& code) const {
        const std::string reply =
            call_bus({"org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", code});
        const std::string ok = "(true, '";
        if (!reply.starts_with(ok))
            return "";
        return reply.substr(ok.size(), reply.rfind("')") - ok.size());
    }

    // Ends the compositor now (its clients lose their connection).
    void stop() { compositor_.stop(); }

    std::string log() const {
        std::stringstream text;
        for (const char* name : {"compositor.log", "clients.log"})
            text << std::ifstream(dir_ / name).rdbuf();
        return text.str();
    }

  private:
    void start_sway() {
        read_version("sway");
        const auto config = dir_ / "config";
        // The tests' pointer nudges stand for input, not for a move to the window under the
        // pointer: with sway's default, a nudge that crossed into another window took the focus
        // there, now and then between a test's focus command and its samples.
        std::ofstream(config) << "output HEADLESS-1 resolution 1280x800\nfocus_follows_mouse no\n";
        // sway refuses to run as root; in a user namespace of its own it is not root.
        std::vector<std::string> argv = {"sway", "-c", config.string()};
        if (::geteuid() == 0)
            argv.insert(argv.begin(), {"unshare", "-U"});
        compositor_ =
            ChildProcess(argv,
                         session_env({"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                      "WLR_RENDERER=pixman"}),
                         dir_ / "compositor.log");
        wait_until_up([&] {
            for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
                if (entry.path().filename().string().starts_with("sway-ipc."))
                    control_ = entry.path();
            }
            return !control_.empty();
        });
    }

    void start_kwin() {
        session_bus_.emplace();
        // The installed binary carries a file capability this sandbox may not grant; a copy
        // carries none.
        const auto kwin = dir_ / "kwin_wayland";
        std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin);
        read_version(kwin.string());
        compositor_ =
            ChildProcess({kwin.string(), "--virtual", "--no-global-shortcuts", "--no-kactivities",
                          "--socket", "wayland-1", "--width", "1280", "--height", "800"},
                         session_env({"KWIN_COMPOSE=Q"}), dir_ / "compositor.log");
        // The name comes before the scripting object.
        wait_until_up([&] {
            return call_bus({"org.kde.KWin", "/Scripting",
                             "org.freedesktop.DBus.Introspectable.Introspect"})
                       .find("org.kde.kwin.Scripting") != std::string::npos;
        });
    }

    void start_gnome_shell() {
        read_version("gnome-shell");
        session_bus_.emplace();
        system_bus_.emplace();
        const auto extensions = dir_ / "data/gnome-shell/extensions";
        std::filesystem::create_directories(extensions);
        // Both forms of each, as the package installs them: the shell runs the one it can load.
        for (const auto& from : {std::string(QUORVIN_BINARY_DIR) + "/gnome-shell/extensions",
                                 std::string(QUORVIN_SOURCE_DIR) + "/tests/support/gnome-shell"})
            std::filesystem::copy(from, extensions, std::filesystem::copy_options::recursive);
        const auto settings = dir_ / "config/glib-2.0/settings";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "keyfile")
            << "[org/gnome/shell]\nenabled-extensions=['focus@desktop-agent.quorvin.com', "
               "'focus45@desktop-agent.quorvin.com', 'unsafe@test.quorvin', "
               "'unsafe45@test.quorvin']\n";
        // It stops on SIGTERM by crashing: no core file for that.
        std::vector<std::string> argv = {"sh",        "-c",          "ulimit -c 0; exec \"$@\"",
                                         "sh",        "gnome-shell", "--headless",
                                         "--wayland", "--no-x11",    "--wayland-display",
                                         "wayland-1"};
        for (const auto& monitor : monitors_)
            argv.insert(argv.end(), {"--virtual-monitor", monitor});
        compositor_ = ChildProcess(argv,
                                   session_env({"DBUS_SYSTEM_BUS_ADDRESS=" + system_bus_->address(),
                                                "GSETTINGS_BACKEND=keyfile"}),
                                   dir_ / "compositor.log");
        wait_until_up([&] { return on_bus("com.quorvin.DesktopAgent.Focus"); },
                      std::chrono::seconds(30));
        // It starts in the overview, which gives the focus to the top window when it closes.
        wait_until_up([&] { return hide_overview(); });
    }

  public:
    // GNOME Shell: closes the overview (which a shell may open again while it starts); answers
    // whether it is closed.
    bool hide_overview() const {
        // From 45 on, Eval runs in a module that has imported Main; `imports.ui` is gone.
        const std::string overview =
            version() >= CompositorVersion{45, 0} ? "Main.overview" : "imports.ui.main.overview";
        return eval_shell(overview + ".hide(); " + overview + ".visible || " + overview +
                          ".animationInProgress") == "false";
    }

  private:
    // The release of `program`, from its --version text.
    void read_version(const std::string& program) {
        const auto text = dir_ / "version";
        ChildProcess({program, "--version"}, session_env({}), text).wait();
        std::stringstream out;
        out << std::ifstream(text).rdbuf();
        version_ = parse_version(out.str());
        if (version_ == CompositorVersion{})
            throw std::runtime_error(program + " --version told no release: " + out.str());
    }

    void wait_until_up(const std::function<bool()>& ready,
                       std::chrono::seconds timeout = std::chrono::seconds(10)) {
        const bool up = eventually(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
                    const std::string name = entry.path().filename().string();
                    if (name.starts_with("wayland-") && !name.ends_with(".lock"))
                        socket_ = entry.path();
                }
                return !socket_.empty() && ready();
            },
            timeout);
        if (!up)
            throw std::runtime_error("the compositor did not start:\n" + log());
    }

    bool run_kwin_script(const std::string& script) const {
        static int count = 0;
        const std::string name = "quorvin-test-" + std::to_string(++count);
        const auto file = dir_ / (name + ".js");
        std::ofstream(file) << script;
        const std::string loaded =
            call_bus({"org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript",
                      file.string(), name});
        const auto open = loaded.find('(');
        if (open == std::string::npos)
            return false;
        const std::string id = loaded.substr(open + 1, loaded.find(',') - open - 1);
        // KWin 5 exports a loaded script as /<id>, KWin 6 as /Scripting/Script<id>.
        const std::string path =
            version() >= CompositorVersion{6, 0} ? "/Scripting/Script" + id : "/" + id;
        call_bus({"org.kde.KWin", path, "org.kde.kwin.Script.run"});
        call_bus({"org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", name});
        return true;
    }

    // The test's environment without any display or bus of its own, in this compositor's
    // directories.
    std::vector<std::string> session_env(const std::vector<std::string>& extra) const {
        // GDK_BACKEND too: a scenario that sent the agent's pages to X11 (set in the test's own
        // environment) must not send a later compositor's windows there.
        static const std::set<std::string> replaced = {
            "DISPLAY",         "GDK_BACKEND",
            "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
            "SWAYSOCK",        "HOME",
            "XDG_CONFIG_HOME", "XDG_DATA_HOME",
            "XDG_CACHE_HOME",  "DBUS_SESSION_BUS_ADDRESS"};
        std::vector<std::string> env;
        for (char** var = environ; *var; ++var) {
            const std::string entry(*var);
            if (!replaced.contains(entry.substr(0, entry.find('='))))
                env.push_back(entry);
        }
        env.push_back("XDG_RUNTIME_DIR=" + dir_.path().string());
        env.push_back("HOME=" + dir_.path().string());
        env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
        env.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
        env.push_back("XDG_CACHE_HOME=" + (dir_ / "cache").string());
        env.push_back("NO_AT_BRIDGE=1");
        if (session_bus_)
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session_bus_->address());
        else if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    Kind kind_;
    std::vector<std::string> monitors_;
    CompositorVersion version_;
    TempDir dir_;  // mode 700, as a runtime directory must be
    std::optional<PrivateBus> session_bus_, system_bus_;
    ChildProcess compositor_;  // ends before the buses
    std::filesystem::path socket_, control_;
};

}  // namespace quorvin::testing
