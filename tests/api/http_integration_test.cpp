// The libcurl client and the interactive error texts against tools/devserver over loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "api/api_call.hpp"
#include "api/curl_transport.hpp"
#include "api/http_client.hpp"
#include "settings/settings.hpp"
#include "support/devserver_suite.hpp"
#include "support/fake_secret_backend.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

class HttpIntegration : public testing::DevServerSuite {
  protected:
    ApiContext context() const {
        return {server().base_url() + "/", server().workspace_id(), server().token()};
    }
    // Never read: the credentials below replace the settings' and the keyring's.
    const SettingsStore unused_settings = SettingsStore::in_config_dir();
    mutable testing::FakeSecretBackend unused_keyring;
    ApiServices services() const {
        ApiServices s = real_api_services(unused_settings, unused_keyring);
        s.credentials = [c = context()]() -> Result<ApiContext> { return c; };
        return s;
    }
    HttpRequest me_request() const {
        return api_request(RequestKind::authenticated_read, context(), "/me", 10s);
    }
    static std::shared_ptr<HttpTransport> shared_client(std::chrono::seconds max_idle = 4s) {
        CurlClientOptions options;
        options.shared_connections = true;
        options.max_idle = max_idle;
        return make_curl_client(options).value();
    }
};

TEST_F(HttpIntegration, SharedClientKeepsOneConnectionForSequentialRequests) {
    const auto client = shared_client();
    for (int i = 0; i < 25; ++i) {
        const auto response = client->send(me_request());
        ASSERT_TRUE(response) << response.error().message();
        ASSERT_EQ(response->status, 200);
    }
    EXPECT_EQ(server().connections(), 1);
}

TEST_F(HttpIntegration, SharedClientServesSeveralThreadsAtOnce) {
    const auto client = shared_client();
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                const auto response = client->send(me_request());
                if (response && response->status == 200)
                    ++ok;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, 40);
    EXPECT_LE(server().connections(), 4);
}

TEST_F(HttpIntegration, SharedClientDropsConnectionsIdleTooLong) {
    const auto client = shared_client(1s);
    ASSERT_TRUE(client->send(me_request()));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(client->send(me_request()));
    EXPECT_EQ(server().connections(), 2);
}

TEST_F(HttpIntegration, EachInteractiveCallHasAConnectionOfItsOwn) {
    const auto s = services();
    ASSERT_TRUE(authenticated_read("/projects", s));
    ASSERT_TRUE(authenticated_read("/projects", s));
    EXPECT_EQ(server().connections(), 2);
    const auto received = server().received("/api/projects");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]["headers"]["authorization"], "Bearer " + server().token());
    EXPECT_EQ(received[0]["headers"]["x-workspace-id"], server().workspace_id());
    EXPECT_EQ(received[0]["headers"]["accept"], "application/json");
}

TEST_F(HttpIntegration, EveryFailureHasItsText) {
    const struct {
        const char* name;
        Json fault;
        std::string text;  // the start of the message
        HttpFailure kind;
    } cases[] = {
        {"404", {{"status", 404}}, "HTTP 404 on GET /projects", HttpFailure::http_status},
        {"html page",
         {{"status", 200}, {"body", "<html>login</html>"}, {"contentType", "text/html"}},
         "unreadable response from GET /projects: parse error at line 1, column 1",
         HttpFailure::unreadable},
        {"closed before answering",
         {{"close", "before_answer"}},
         "network error on GET /projects: Empty reply from server",
         HttpFailure::connection_failed},
        {"closed mid-body",
         {{"close", "mid_body"}, {"body", "[{\"id\":\"p1\"}]"}},
         "unreadable response from GET /projects: transfer closed with",
         HttpFailure::unreadable},
        {"server error",
         {{"status", 503}, {"body", "busy"}},
         "HTTP 503 on GET /projects",
         HttpFailure::http_status},
    };
    for (const auto& c : cases) {
        Json fault = c.fault;
        fault["path"] = "/api/projects";
        fault["count"] = 1;
        server().fault(fault);
        const auto answer = authenticated_read("/projects", services());
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error().message().substr(0, c.text.size()), c.text)
            << c.name << ": " << answer.error().message();
        EXPECT_EQ(http_failure(answer.error()), c.kind) << c.name;
    }
}

TEST_F(HttpIntegration, OversizedBodyIsUnreadable) {
    server().fault({{"path", "/api/me"}, {"status", 200}, {"bodyBytes", 3'000'000}});
    auto request = me_request();
    request.max_body_bytes = 1'000'000;
    const auto answer = get_json(*shared_client(), request, "/me");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(),
              "unreadable response from GET /me: response body larger than 1000000 bytes");
    EXPECT_EQ(http_failure(answer.error()), HttpFailure::unreadable);
}

TEST_F(HttpIntegration, UnreachableServerIsANetworkError) {
    // A port that was free a moment ago: nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);

    ApiServices s = services();
    s.credentials = [port = ntohs(address.sin_port)]() -> Result<ApiContext> {
        return ApiContext{fmt::format("http://127.0.0.1:{}/api", port), "w", "qrvagent:x"};
    };
    const auto answer = authenticated_read("/projects", s);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message().starts_with("network error on GET /projects: "))
        << answer.error().message();
    EXPECT_EQ(http_failure(answer.error()), HttpFailure::connection_failed);
}

TEST_F(HttpIntegration, RequestTimeLimitEndsASilentServer) {
    server().fault({{"path", "/api/me"}, {"delayMs", 5000}, {"count", 1}});
    const auto client = shared_client();
    auto request = me_request();
    request.timeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const auto response = client->send(request);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response);
    EXPECT_EQ(http_failure(response.error()), HttpFailure::timed_out) << response.error().message();
    EXPECT_LT(took, 3s);
}

TEST_F(HttpIntegration, InteractiveCallsGiveUpAfterTenSeconds) {
    server().fault({{"path", "/api/projects"}, {"delayMs", 30000}, {"count", 1}});
    const auto started = std::chrono::steady_clock::now();
    const auto answer = authenticated_read("/projects", services());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message().starts_with("network error on GET /projects: "))
        << answer.error().message();
    EXPECT_EQ(http_failure(answer.error()), HttpFailure::timed_out);
    EXPECT_GE(took, 9500ms);
    EXPECT_LT(took, 12s);
}

TEST_F(HttpIntegration, RedirectsKeepTheBearerOnlyOnTheSameHost) {
    const std::string same_host = server().origin() + "/api/projects";
    const std::string other_host =
        "http://localhost:" + std::to_string(server().port()) + "/api/projects";
    server().fault({{"path", "/api/projects"}, {"redirect", same_host}, {"count", 1}});
    ASSERT_TRUE(authenticated_read("/projects", services()));
    auto received = server().received("/api/projects");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[1]["headers"].contains("authorization"));

    server().clear_received();
    server().fault({{"path", "/api/projects"}, {"redirect", other_host}, {"count", 1}});
    const auto answer = authenticated_read("/projects", services());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "HTTP 401 on GET /projects");
    received = server().received("/api/projects");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_FALSE(received[1]["headers"].contains("authorization"));
}

TEST_F(HttpIntegration, BodySinkReceivesTheBodyInPieces) {
    server().fault({{"path", "/api/me"}, {"status", 200}, {"bodyBytes", 3'000'000}, {"count", 2}});
    const auto client = shared_client();
    auto request = me_request();
    std::size_t total = 0;
    int pieces = 0;
    request.body_sink = [&](std::string_view chunk) {
        total += chunk.size();
        ++pieces;
        return true;
    };
    const auto response = client->send(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(total, 3'000'000u);
    EXPECT_GT(pieces, 1);
    EXPECT_TRUE(response->body.empty());

    request.body_sink = [](std::string_view) { return false; };
    const auto refused = client->send(request);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refused->body_error);
    EXPECT_EQ(refused->body_error->message(), "the body receiver stopped the transfer");
}

}  // namespace
}  // namespace quorvin

namespace quorvin {
namespace {

// A self-signed certificate for 127.0.0.1, made by the openssl command.
struct SelfSigned {
    testing::TempDir dir;
    std::string cert = (dir / "cert.pem").string();
    std::string key = (dir / "key.pem").string();
    SelfSigned() {
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl could not make a certificate");
    }
};

TEST(HttpsIntegration, PeersAreVerified) {
    SelfSigned tls;
    testing::DevServerProcess server;
    server.start({"--tls-cert", tls.cert, "--tls-key", tls.key});
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port()) + "/api";
    const ApiContext context{base, server.workspace_id(), server.token()};
    const auto request =
        api_request(RequestKind::authenticated_read, context, "/me", std::chrono::seconds(10));

    const auto untrusted = make_curl_client({}).value()->send(request);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(http_failure(untrusted.error()), HttpFailure::connection_failed);
    EXPECT_NE(untrusted.error().message().find("certificate"), std::string::npos)
        << untrusted.error().message();

    CurlClientOptions trusting;
    trusting.ca_file = tls.cert;
    const auto trusted = make_curl_client(trusting).value()->send(request);
    ASSERT_TRUE(trusted) << trusted.error().message();
    EXPECT_EQ(trusted->status, 200);
}

}  // namespace
}  // namespace quorvin
