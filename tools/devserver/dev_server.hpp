#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "faults.hpp"
#include "state.hpp"

namespace quorvin::devserver {

struct DevServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    std::string prefix = "/api";
    unsigned seed = 1;  // of the random fault choices
    // HTTPS with this certificate and key (PEM files) instead of plain HTTP.
    std::string tls_cert;
    std::string tls_key;
};

// The reference server: every route of the agent under the prefix, fault injection and an
// admin interface under /__admin (see README.md).
class DevServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit DevServer(DevServerOptions options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds the listening socket and answers the port (or why it cannot serve).
    Result<int> bind();
    // Serves until stop().
    void run();
    void stop();

    const DevServerOptions& options() const { return options_; }
    int port() const { return port_; }
    // "http://127.0.0.1:{port}" (https with TLS) and the same followed by the prefix.
    std::string origin() const;
    std::string base_url() const { return origin() + options_.prefix; }
    // {"apiBaseUrl", "workspaceId", "token"} of the demo user.
    Json connection_code() const;

    // Route registration. api(): under the prefix; download(): outside it. Both are recorded
    // and subject to faults. admin(): under /__admin, neither recorded nor faulted.
    void api(const std::string& method, const std::string& pattern, Handler handler);
    void download(const std::string& method, const std::string& pattern, Handler handler);
    void admin(const std::string& method, const std::string& pattern, Handler handler);

    // The data, under its lock.
    template <class F>
    decltype(auto) with_state(F&& f) {
        std::lock_guard lock(state_mutex_);
        return f(state_);
    }
    void reset();  // data, faults, records and counters back to the start

    FaultTable& faults() { return faults_; }
    // Requests that arrived (admin ones excepted), optionally only those whose path matches
    // the glob, with or without their bodies.
    Json received(std::string_view path_glob, bool with_bodies) const;
    void clear_received();
    // {"connections": TCP connections that carried a request, "accepted": every accepted
    //  connection (admin ones included), "requests": requests recorded}
    Json stats() const;

    // Waits, but wakes up at once when the server stops.
    void sleep_for(std::chrono::milliseconds duration);

  private:
    void route(const std::string& method, const std::string& pattern, Handler handler);
    void handle(const httplib::Request& req, httplib::Response& res, const Handler& handler);
    void record(const httplib::Request& req);

    DevServerOptions options_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;

    std::mutex state_mutex_;
    DevState state_;
    FaultTable faults_;

    mutable std::mutex record_mutex_;
    Json received_ = Json::array();
    std::set<long> connections_with_requests_;
    std::shared_ptr<std::atomic<long>> accepted_ = std::make_shared<std::atomic<long>>(0);

    std::mutex sleep_mutex_;
    std::condition_variable sleep_cv_;
    bool stopping_ = false;
};

// Answers a JSON body.
void send_json(httplib::Response& res, int status, const Json& body);
// Closes the TCP connection a request came on, without an answer.
void drop_connection(const httplib::Request& req);

// Route groups register themselves from their own file (routes_*.cpp), so that a new group is
// one new file:  namespace { const RouteGroup group("update", [](DevServer& s) { ... }); }
// Groups are added in the order of their names.
class RouteGroup {
  public:
    using Add = void (*)(DevServer& server);
    RouteGroup(const char* name, Add add);
    static void add_all(DevServer& server);
};

}  // namespace quorvin::devserver
