#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace quorvin::testing {

// A message bus of the test's own (dbus-daemon with a permissive configuration), standing in for
// the system bus: services can own any name on it. Ended by the destructor.
class PrivateBus {
  public:
    PrivateBus() {
        const auto config = dir_ / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC "
               "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:dir="
            << dir_.path().string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/></policy></busconfig>\n";
        // The daemon prints its address once it accepts connections.
        int printed[2];
        if (::pipe(printed) != 0)
            return;
        const std::string config_arg = "--config-file=" + config.string();
        const std::string print_arg = "--print-address=" + std::to_string(printed[1]);
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>(print_arg.c_str()),
                        nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that crashes takes its bus with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(printed[0]);
            ::execvp(argv[0], argv);
            ::_exit(127);
        }
        ::close(printed[1]);
        std::string line;
        char c = 0;
        pollfd readable{.fd = printed[0], .events = POLLIN, .revents = 0};
        while (pid_ > 0 && ::poll(&readable, 1, 10'000) > 0 && ::read(printed[0], &c, 1) == 1 &&
               c != '\n')
            line += c;
        ::close(printed[0]);
        if (c == '\n')
            address_ = line;
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus did not come up.
    const std::string& address() const { return address_; }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace quorvin::testing
