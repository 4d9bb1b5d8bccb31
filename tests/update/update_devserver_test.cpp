// The update commands over real HTTP against the dev server: manifest check, verified download,
// and the whole path from offer to the new program running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <thread>

#include "api/http_client.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"
#include "update/download.hpp"
#include "update/fakes.hpp"
#include "update/install.hpp"
#include "update/update_check.hpp"

namespace quorvin::update {
namespace {
namespace fs = std::filesystem;
using quorvin::testing::DevServerProcess;
using quorvin::testing::ScopedEnv;
using quorvin::testing::TempDir;
using testing::fake_env;
using testing::FakeSettings;
using testing::read_file;

// A loopback port with nothing listening on it: bound, read and closed again.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct UpdateFromDevServer : ::testing::Test {
    static inline DevServerProcess* server = nullptr;
    static void SetUpTestSuite() {
        server = new DevServerProcess();
        server->start();
    }
    static void TearDownTestSuite() { delete server; }
    void TearDown() override {
        server->admin("DELETE", "/update/manifest");
        server->clear_faults();
    }

    TempDir root;
    fs::path home = root / "home";
    fs::path updates = home / ".local/share/desktop-agent/updates";
    fs::path target = root / "apps/Quorvin.AppImage";
    std::map<std::string, std::string> env{{"HOME", home.string()}, {"APPIMAGE", target.string()}};
    FakeSettings settings;
    std::shared_ptr<HttpTransport> client = new_http_client(std::nullopt).value();
    HttpTransport& http = *client;

    static std::string variant(std::string_view name, std::uint64_t size = 300'000) {
        return fmt::format("{}/downloads/manifests/{}.json?version=0.2.0&size={}", server->origin(),
                           name, size);
    }
    UpdateCheck check() {
        auto result = cmd_check_update(CheckDeps{settings, http, fake_env(env), "0.1.12"});
        EXPECT_TRUE(result);
        return result.value_or(UpdateCheck{});
    }
    UpdateCheck offer(std::string_view name) {
        env[manifest_url_env] = variant(name);
        auto offered = check();
        EXPECT_EQ(offered.status, "available") << name << " " << offered.reason.value_or("");
        return offered;
    }
    Result<std::string> download(const std::string& url, std::string_view sha256,
                                 std::optional<std::uint64_t> size) {
        return cmd_download_update(http, fake_env(env), url, sha256, size);
    }
    std::vector<fs::path> stored() const {
        std::vector<fs::path> files;
        if (fs::exists(updates))
            files.assign(fs::directory_iterator(updates), {});
        return files;
    }
};

TEST_F(UpdateFromDevServer, ChecksDownloadsInstallsAndStartsTheNewVersion) {
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "#!/bin/sh\nexit 0\n";
    fs::permissions(target, fs::perms(0755));
    const auto marker = root / "started";
    const ScopedEnv marker_env("QUORVIN_STANDIN_MARKER", marker.string());

    const auto offered = offer("valid");
    EXPECT_EQ(offered.new_version, "0.2.0");
    EXPECT_EQ(offered.release_notes_by_language.at("fr"), "Corrections et améliorations.");
    const auto path = download(*offered.download_url, *offered.sha256, offered.size);
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(fs::path(*path).parent_path(), updates);

    PosixProcessLauncher launcher;
    int stops = 0;
    std::vector<std::chrono::milliseconds> exits;
    ASSERT_TRUE(
        cmd_install_update(InstallDeps{fake_env(env), launcher, [&] { ++stops; },
                                       [&](auto delay) { exits.push_back(delay); }, [] {}, [] {}},
                           *path));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(exits.size(), 1u);
    EXPECT_EQ(read_file(target), read_file(*path));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(target.parent_path()), {}),
              std::vector<fs::path>{target});
    for (int i = 0; i < 200 && read_file(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(read_file(marker), target.string() + " 0\n");  // the new file, no arguments
}

TEST_F(UpdateFromDevServer, StoresAVerifiedPackageUnderItsDigestName) {
    const auto offered = offer("valid");
    const auto& digest = *offered.sha256;
    std::string shouted = digest;
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto expected_path = updates / ("quorvin-setup-" + digest.substr(0, 16) + ".exe");
    fs::create_directories(updates);
    std::ofstream(expected_path) << "an older download of the same name";

    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {digest, 300'000},
        {digest, std::nullopt},
        {digest, 0},
        {"  " + shouted + "\t", 300'000},
    };
    for (const auto& [sha256, size] : cases) {
        const auto path = download(*offered.download_url, sha256, size);
        ASSERT_TRUE(path) << path.error().message();
        EXPECT_EQ(*path, expected_path.string());
        EXPECT_EQ(fs::file_size(*path), 300'000u);
        EXPECT_EQ(stored(), std::vector<fs::path>{expected_path});
    }
}

TEST_F(UpdateFromDevServer, BrokenPackagesAreRefusedAndLeaveNothing) {
    const auto valid = offer("valid");
    const auto& url = *valid.download_url;
    const auto& digest = *valid.sha256;
    server->fault(Json::array({{{"path", "/downloads/packages/404"}, {"status", 404}},
                               {{"path", "/downloads/packages/500"}, {"status", 500}}}));
    struct Case {
        std::string url;
        std::string sha256;
        std::optional<std::uint64_t> size;
        const char* error;
    };
    const auto wrong_digest = offer("wrong_digest");
    const auto wrong_size = offer("wrong_size");
    const auto truncated = offer("truncated");
    const Case cases[] = {
        {*wrong_digest.download_url, *wrong_digest.sha256, wrong_digest.size, "download.digest"},
        {url, *wrong_digest.sha256, std::nullopt, "download.digest"},
        {url, *wrong_digest.sha256, 0, "download.digest"},
        {*wrong_size.download_url, *wrong_size.sha256, wrong_size.size, "download.size"},
        {url, digest, 299'999, "download.size"},
        {*truncated.download_url, *truncated.sha256, truncated.size, "download.truncated"},
        {server->origin() + "/downloads/packages/404", digest, 300'000, "download.http"},
        {server->origin() + "/downloads/packages/500", digest, 300'000, "download.http"},
        {fmt::format("http://127.0.0.1:{}/p", closed_port()), digest, 300'000,
         "download.unreachable"},
        {url, digest.substr(0, 63), 300'000, "download.digest"},
        {url, "../../../../x/" + digest.substr(14), 300'000, "download.digest"},
    };
    for (const auto& c : cases) {
        const auto path = download(c.url, c.sha256, c.size);
        ASSERT_FALSE(path) << c.url << " " << c.error;
        EXPECT_EQ(path.error().message(), c.error) << c.url;
        EXPECT_TRUE(stored().empty()) << c.url << " " << c.error;
    }
}

TEST_F(UpdateFromDevServer, UpdatesDirectoryThatCannotBeCreated) {
    const auto offered = offer("valid");
    fs::create_directories(home / ".local/share");
    std::ofstream(home / ".local/share/desktop-agent") << "a file where the directory goes";
    const auto path = download(*offered.download_url, *offered.sha256, offered.size);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message(), "creating " + updates.string());
}

TEST_F(UpdateFromDevServer, CheckNetworkOutcomes) {
    server->fault({{"path", "/downloads/desktop-linux-latest.json"}, {"status", 503}});
    const std::pair<std::string, const char*> cases[] = {
        {fmt::format("http://127.0.0.1:{}/m.json", closed_port()), "network.unreachable"},
        {server->origin() + "/downloads/manifests/unknown.json", "network.http"},
        {server->origin() + "/downloads/desktop-linux-latest.json", "network.http"},
        {server->origin() + "/downloads/truncated/4000", "network.unreadable"},
        {server->origin() + "/downloads/packages/64", "manifest.not_json"},
        {variant("http_other_host"), "manifest.insecure_url"},
    };
    for (const auto& [url, reason] : cases) {
        env[manifest_url_env] = url;
        const auto result = check();
        EXPECT_EQ(result.status, "error") << url;
        EXPECT_EQ(result.reason, reason) << url;
    }
}

TEST_F(UpdateFromDevServer, LatestManifestUnderTheApiBase) {
    settings.base_url = server->base_url() + "/";
    server->clear_received();
    // Present but blank: the address comes from the settings, and the variable's presence
    // still admits the loopback package address.
    env[manifest_url_env] = "  ";
    EXPECT_EQ(check().status, "available");
    env.erase(manifest_url_env);
    EXPECT_EQ(check().reason, "manifest.insecure_url");

    server->admin("POST", "/update/manifest",
                  Json{{"version", "0.1.12"},
                       {"downloadUrl", "https://q.example/a"},
                       {"sha256", std::string(64, 'b')}});
    EXPECT_EQ(check().status, "current");
    EXPECT_EQ(server->received("/downloads/desktop-linux-latest.json").size(), 3u);
}

}  // namespace
}  // namespace quorvin::update
