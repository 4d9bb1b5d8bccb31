#pragma once

// A private X server for one test, for what the shared test display cannot be: RandR monitors no
// other test meets, or a server started without an extension ("-extension RECORD").

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quorvin::testing {

class PrivateXvfb {
  public:
    explicit PrivateXvfb(const std::string& geometry = "2560x1080x24",
                         const std::vector<std::string>& extra_args = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        // The server picks a free display and writes its number to fd 3 once it accepts
        // connections.
        std::vector<std::string> args = {"Xvfb",   "-displayfd", "3",   "-screen", "0",
                                         geometry, "-nolisten",  "tcp", "-noreset"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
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
        if (rc != 0 || number.empty()) {
            if (rc == 0) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, nullptr, 0);
            }
            throw std::runtime_error("Xvfb did not start");
        }
        name_ = ":" + number;
    }
    // A server that does not end on SIGTERM within 10 s is killed and reported: it once held a
    // test until ctest's time-out without a word.
    ~PrivateXvfb() {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            ::usleep(10'000);
        }
        std::fprintf(stderr, "Xvfb %s did not end on SIGTERM within 10 s: killed\n", name_.c_str());
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    // The display name, e.g. ":5".
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = 0;
    std::string name_;
};

}  // namespace quorvin::testing
