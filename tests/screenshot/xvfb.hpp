#pragma once

// A private X server for one test, so that the RandR monitors a test defines meet no other
// test's, and helpers to shape its monitors and paint its screen.

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quorvin::screenshot::testing {

class Xvfb {
  public:
    explicit Xvfb(const std::string& geometry = "2560x1080x24") {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        // The server writes its display number to fd 3 once it accepts connections.
        std::vector<std::string> args = {"Xvfb",   "-displayfd", "3",   "-screen", "0",
                                         geometry, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (rc == 0 && ::poll(&wait, 1, 10'000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (rc != 0 || number.empty())
            throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number;
    }
    ~Xvfb() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& name() const { return name_; }

    // Runs xrandr against this server, e.g. "--setmonitor *LEFT 1280/338x1080/285+0+0 screen"
    // ("*" marks the primary monitor; "screen" takes over the output's own monitor).
    void xrandr(const std::string& arguments) const {
        const std::string command = fmt::format("xrandr -d {} {} >/dev/null", name_, arguments);
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }

    // Fills a rectangle of the root window with 0xRRGGBB.
    void fill(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
              std::uint32_t rgb) const {
        xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, screen->root, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t rect{x, y, w, h};
        xcb_poly_fill_rectangle(c, screen->root, gc, 1, &rect);
        xcb_free_gc(c, gc);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip
        xcb_disconnect(c);
    }

  private:
    pid_t pid_ = 0;
    std::string name_;
};

}  // namespace quorvin::screenshot::testing
