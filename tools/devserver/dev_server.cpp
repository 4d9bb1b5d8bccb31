#include "dev_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <type_traits>

#include "connection_code/agent_key.hpp"
#include "core/text.hpp"

namespace quorvin::devserver {
namespace {

// The TCP connection the current server thread is serving (0 outside a connection).
thread_local long current_connection = 0;

// httplib hands every accepted connection to the task queue once: counting those calls counts
// TCP connections, and tagging the worker thread tells which connection a request came on.
// cpp-httplib 0.18 made enqueue report whether the queue took the task; older ones return void.
using EnqueueResult =
    decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>{}));

class CountingPool final : public httplib::TaskQueue {
  public:
    CountingPool(std::size_t threads, std::shared_ptr<std::atomic<long>> accepted)
        : pool_(threads), accepted_(std::move(accepted)) {}
    EnqueueResult enqueue(std::function<void()> fn) override {
        const long id = ++*accepted_;
        return pool_.enqueue([fn = std::move(fn), id] {
            current_connection = id;
            fn();
            current_connection = 0;
        });
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
    std::shared_ptr<std::atomic<long>> accepted_;
};

int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

std::vector<std::pair<std::string, RouteGroup::Add>>& route_groups() {
    static std::vector<std::pair<std::string, RouteGroup::Add>> groups;
    return groups;
}

}  // namespace

RouteGroup::RouteGroup(const char* name, Add add) {
    route_groups().emplace_back(name, add);
}

void RouteGroup::add_all(DevServer& server) {
    auto groups = route_groups();
    std::sort(groups.begin(), groups.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& group : groups)
        group.second(server);
}

void send_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void drop_connection(const httplib::Request& req) {
    // httplib does not hand the socket to handlers: find it by its two ports.
    for (int fd = 0; fd < 65536; ++fd) {
        sockaddr_storage peer{};
        sockaddr_storage local{};
        socklen_t peer_len = sizeof peer;
        socklen_t local_len = sizeof local;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
            continue;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0)
            continue;
        if (port_of(peer) == req.remote_port && port_of(local) == req.local_port) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

DevServer::DevServer(DevServerOptions options)
    : options_(std::move(options)),
      server_(options_.tls_cert.empty() ? std::make_unique<httplib::Server>()
                                        : std::make_unique<httplib::SSLServer>(
                                              options_.tls_cert.c_str(), options_.tls_key.c_str())),
      state_(seed_state()),
      faults_(options_.seed) {
    server_->new_task_queue = [accepted = accepted_] { return new CountingPool(64, accepted); };
    // One connection may carry any number of requests: the sync client keeps its connection.
    server_->set_keep_alive_max_count(1'000'000);
    server_->set_keep_alive_timeout(10);
    // Headers and body leave in separate writes: without this, Nagle and the peer's delayed
    // ACK hold every answer back by tens of milliseconds.
    server_->set_tcp_nodelay(true);
    server_->set_payload_max_length(256u * 1024 * 1024);
    RouteGroup::add_all(*this);
    // Whatever no group serves: recorded, faultable, then 404.
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        route(method, "/.*", [](const httplib::Request&, httplib::Response& res) {
            send_json(res, 404, {{"detail", "no such route"}});
        });
    }
}

DevServer::~DevServer() {
    stop();
}

Result<int> DevServer::bind() {
    if (!server_->is_valid())
        return fail("cannot use the certificate {} with the key {}", options_.tls_cert,
                    options_.tls_key);
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port(options_.host);
        if (port_ <= 0)
            return fail("cannot listen on {}", options_.host);
    } else {
        if (!server_->bind_to_port(options_.host, options_.port))
            return fail("cannot listen on {}:{}", options_.host, options_.port);
        port_ = options_.port;
    }
    return port_;
}

void DevServer::run() {
    server_->listen_after_bind();
}

void DevServer::stop() {
    {
        std::lock_guard lock(sleep_mutex_);
        stopping_ = true;
    }
    sleep_cv_.notify_all();
    server_->stop();
}

std::string DevServer::origin() const {
    return fmt::format("{}://{}:{}", options_.tls_cert.empty() ? "http" : "https", options_.host,
                       port_);
}

Json DevServer::connection_code() const {
    return {{"apiBaseUrl", base_url()},
            {"workspaceId", demo::workspace_id},
            {"token", std::string(agent_key_prefix) + std::string(demo::token_suffix)}};
}

void DevServer::route(const std::string& method, const std::string& pattern, Handler handler) {
    auto wrapped = [this, handler = std::move(handler)](const httplib::Request& req,
                                                        httplib::Response& res) {
        handle(req, res, handler);
    };
    if (method == "GET") {
        server_->Get(pattern, wrapped);
    } else if (method == "POST") {
        server_->Post(pattern, wrapped);
    } else if (method == "PUT") {
        server_->Put(pattern, wrapped);
    } else if (method == "PATCH") {
        server_->Patch(pattern, wrapped);
    } else if (method == "DELETE") {
        server_->Delete(pattern, wrapped);
    }
}

void DevServer::api(const std::string& method, const std::string& pattern, Handler handler) {
    route(method, options_.prefix + pattern, std::move(handler));
}

void DevServer::download(const std::string& method, const std::string& pattern, Handler handler) {
    route(method, pattern, std::move(handler));
}

void DevServer::admin(const std::string& method, const std::string& pattern, Handler handler) {
    const std::string full = "/__admin" + pattern;
    if (method == "GET") {
        server_->Get(full, std::move(handler));
    } else if (method == "POST") {
        server_->Post(full, std::move(handler));
    } else if (method == "DELETE") {
        server_->Delete(full, std::move(handler));
    }
}

void DevServer::handle(const httplib::Request& req, httplib::Response& res,
                       const Handler& handler) {
    if (req.path.starts_with("/__admin")) {
        handler(req, res);
        return;
    }
    record(req);
    if (auto fault = faults_.take(req.method, req.path)) {
        if (fault->delay.count() > 0)
            sleep_for(fault->delay);
        switch (fault->action) {
            case FaultRule::Action::delay_only:
                break;
            case FaultRule::Action::answer:
                res.status = fault->status;
                if (!fault->location.empty())
                    res.set_header("Location", fault->location);
                res.set_content(fault->body, fault->content_type);
                return;
            case FaultRule::Action::close:
                drop_connection(req);
                return;
            case FaultRule::Action::cut_mid_body: {
                auto body = std::make_shared<std::string>(fault->body.empty() ? std::string(64, ' ')
                                                                              : fault->body);
                res.status = fault->status;
                res.set_content_provider(body->size(), fault->content_type,
                                         [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                             sink.write(body->data(), body->size() / 2);
                                             return false;  // httplib drops the connection
                                         });
                return;
            }
        }
    }
    handler(req, res);
}

void DevServer::record(const httplib::Request& req) {
    Json headers = Json::object();
    for (const auto& [name, value] : req.headers) {
        // httplib adds the peer's and its own address as pseudo headers.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;
        }
        headers[text::ascii_lower(name)] = value;
    }
    Json query = Json::object();
    for (const auto& [name, value] : req.params)
        query[name] = value;
    std::lock_guard lock(record_mutex_);
    connections_with_requests_.insert(current_connection);
    received_.push_back({{"seq", received_.size()},
                         {"method", req.method},
                         {"path", req.path},
                         {"target", req.target},
                         {"query", std::move(query)},
                         {"headers", std::move(headers)},
                         {"body", req.body},
                         {"connection", current_connection}});
}

void DevServer::reset() {
    with_state([](DevState& state) { state = seed_state(); });
    faults_.clear();
    clear_received();
}

Json DevServer::received(std::string_view path_glob, bool with_bodies) const {
    std::lock_guard lock(record_mutex_);
    Json out = Json::array();
    for (const auto& entry : received_) {
        if (!glob_match(path_glob, entry["path"].get_ref<const std::string&>()))
            continue;
        Json copy = entry;
        if (!with_bodies) {
            copy["bodyBytes"] = copy["body"].get_ref<const std::string&>().size();
            copy.erase("body");
        }
        out.push_back(std::move(copy));
    }
    return out;
}

void DevServer::clear_received() {
    std::lock_guard lock(record_mutex_);
    received_ = Json::array();
    connections_with_requests_.clear();
}

Json DevServer::stats() const {
    std::lock_guard lock(record_mutex_);
    return {{"connections", connections_with_requests_.size()},
            {"accepted", accepted_->load()},
            {"requests", received_.size()}};
}

void DevServer::sleep_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(sleep_mutex_);
    sleep_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

}  // namespace quorvin::devserver
