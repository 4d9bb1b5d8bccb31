// quorvin-devserver [--host 127.0.0.1] [--port 8080] [--prefix /api] [--seed 1]
//                   [--tls-cert cert.pem --tls-key key.pem]
// Serves the agent's routes for tests and demos; prints the port and a connection code.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "dev_server.hpp"

namespace {

int usage(const char* message) {
    std::fprintf(stderr,
                 "%s\nusage: quorvin-devserver [--host ADDR] [--port N (0: any)] "
                 "[--prefix /api] [--seed N] [--tls-cert PEM --tls-key PEM]\n",
                 message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvin::devserver;
    DevServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--help" || flag == "-h")
            return usage("Reference server of the Quorvin desktop agent.");
        if (i + 1 >= argc)
            return usage("missing value after a flag");
        const std::string value = argv[++i];
        try {
            if (flag == "--host") {
                options.host = value;
            } else if (flag == "--port") {
                options.port = std::stoi(value);
            } else if (flag == "--prefix") {
                options.prefix = value;
            } else if (flag == "--tls-cert") {
                options.tls_cert = value;
            } else if (flag == "--tls-key") {
                options.tls_key = value;
            } else if (flag == "--seed") {
                options.seed = static_cast<unsigned>(std::stoul(value));
            } else {
                return usage("unknown flag");
            }
        } catch (const std::exception&) {
            return usage("a number was expected");
        }
    }

    // Signals are taken by one thread with sigwait, so the server can be stopped cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    DevServer server(options);
    const auto port = server.bind();
    if (!port) {
        std::fprintf(stderr, "quorvin-devserver: %s\n", port.error().message().c_str());
        return 1;
    }
    std::printf("quorvin-devserver listening on %s\nport %d\nconnection code: %s\n",
                server.origin().c_str(), *port, server.connection_code().dump().c_str());
    std::fflush(stdout);

    std::thread stopper([&] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    server.run();
    // Stopped by a signal: the stopper has finished. Stopped otherwise: wake it up.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}
