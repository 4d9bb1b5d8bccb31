#pragma once

// Starts tools/devserver (the built quorvin-devserver binary) as a child process on a free
// loopback port, and talks to its admin interface. Tests that use it must depend on the
// binary:  add_dependencies(<test> quorvin-devserver)
//
//   quorvin::testing::DevServerProcess server;
//   server.start();
//   server.fault({{"path", "/api/projects"}, {"status", 503}, {"count", 1}});
//   ... point the agent at server.base_url() with server.token() / server.workspace_id() ...
//   EXPECT_EQ(server.received("/api/projects").size(), 1u);

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/eventually.hpp"

namespace quorvin::testing {

class DevServerProcess {
  public:
    DevServerProcess() = default;
    ~DevServerProcess() { stop(); }
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    // The binary: $QUORVIN_DEVSERVER, else the one in this build tree.
    static std::string binary() {
        if (const char* env = std::getenv("QUORVIN_DEVSERVER"); env && *env)
            return env;
        return std::string(QUORVIN_BINARY_DIR) + "/tools/devserver/quorvin-devserver";
    }

    // Starts the server on a free port and waits until it listens. Throws on failure.
    void start(const std::vector<std::string>& extra_args = {}) {
        stop();
        std::vector<std::string> args{binary(), "--port", "0"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
            if (::getppid() != parent)
                ::_exit(1);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        read_banner(out[0]);
        ::close(out[0]);
    }

    // Stops the server (SIGTERM, then SIGKILL after 5 s).
    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (!eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; },
                        std::chrono::seconds(5), std::chrono::milliseconds(10))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string base_url() const { return origin() + "/api"; }
    // {"apiBaseUrl", "workspaceId", "token"} of the demo user.
    const Json& connection_code() const { return code_; }
    std::string token() const { return code_.at("token").get<std::string>(); }
    std::string workspace_id() const { return code_.at("workspaceId").get<std::string>(); }

    // One admin call; answers the parsed JSON body. Throws unless the status is 200.
    Json admin(const std::string& method, const std::string& path, const Json& body = nullptr) {
        const auto [status, text] =
            request(method, "/__admin" + path, body.is_null() ? std::string() : body.dump());
        if (status != 200)
            throw std::runtime_error("admin " + path + " answered " + std::to_string(status));
        return Json::parse(text);
    }

    // Adds one fault rule (or a list); see tools/devserver/README.md for the members.
    void fault(const Json& rule) { admin("POST", "/faults", rule); }
    void clear_faults() { admin("DELETE", "/faults"); }
    // Requests that arrived, oldest first, optionally only those whose path matches a glob.
    Json received(const std::string& path_glob = "*") {
        return admin("GET", "/received?path=" + escape(path_glob));
    }
    void clear_received() { admin("DELETE", "/received"); }
    // TCP connections that carried requests since the start or the last reset.
    long connections() { return admin("GET", "/stats").at("connections").get<long>(); }
    // Data back to the demo seed; faults, records and counters cleared.
    void reset() { admin("POST", "/reset"); }
    // {"timeEntries", "appUsage", "screenshots" (without their data), "tasks"}
    Json state() { return admin("GET", "/state"); }

    // A plain HTTP/1.1 exchange on a connection of its own: {status, body}.
    std::pair<int, std::string> request(const std::string& method, const std::string& target,
                                        const std::string& body = {},
                                        const std::vector<std::string>& headers = {}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot connect to the dev server");
        }
        std::string out = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Connection: close\r\nContent-Type: application/json\r\n" +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n";
        for (const auto& h : headers)
            out += h + "\r\n";
        out += "\r\n" + body;
        for (std::size_t sent = 0; sent < out.size();) {
            const auto n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        std::string in;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            in.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        const auto space = in.find(' ');
        const auto split = in.find("\r\n\r\n");
        if (space == std::string::npos || split == std::string::npos)
            return {0, in};
        return {std::atoi(in.c_str() + space + 1), in.substr(split + 4)};
    }

  private:
    static std::string escape(const std::string& text) {
        std::string out;
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
                out.push_back(static_cast<char>(c));
            } else {
                static constexpr char hex[] = "0123456789ABCDEF";
                out += {'%', hex[c >> 4], hex[c & 15]};
            }
        }
        return out;
    }

    // Reads "port N" and "connection code: {...}" from the server's first lines.
    void read_banner(int fd) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto port_at = text.find("\nport ");
            const auto code_at = text.find("connection code: ");
            if (port_at != std::string::npos && code_at != std::string::npos &&
                text.find('\n', code_at) != std::string::npos) {
                port_ = std::atoi(text.c_str() + port_at + 6);
                const auto start = code_at + 17;
                code_ = Json::parse(text.substr(start, text.find('\n', code_at) - start));
                return;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[4096];
                const auto n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                text.append(buffer, static_cast<std::size_t>(n));
            }
        }
        stop();
        throw std::runtime_error("the dev server did not start (" + binary() + "): " + text);
    }

    pid_t pid_ = -1;
    int port_ = 0;
    Json code_;
};

}  // namespace quorvin::testing
