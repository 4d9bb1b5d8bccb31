#include "update/download.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "update/curl_update_http.hpp"
#include "update/fakes.hpp"
#include "update/package_server.hpp"

namespace quorvin::update {
namespace {
namespace fs = std::filesystem;
using quorvin::testing::TempDir;
using testing::fake_env;
using testing::package_digest;
using testing::PackageServer;
using testing::read_file;

std::string generated(std::uint64_t size) {
    std::string content(size, '\0');
    testing::fill_package(0, content.data(), content.size());
    return content;
}

struct DownloadFixture : ::testing::Test {
    static inline PackageServer* server = nullptr;
    static void SetUpTestSuite() { server = new PackageServer(); }
    static void TearDownTestSuite() { delete server; }

    TempDir home;
    fs::path updates = home / ".local/share/desktop-agent/updates";
    CurlUpdateHttp http;

    Result<std::string> download(const std::string& path, std::string_view sha256,
                                 std::optional<std::uint64_t> size) {
        return cmd_download_update(http, fake_env({{"HOME", home.path().string()}}),
                                   server->url(path), sha256, size);
    }
    std::vector<fs::path> stored() const {
        std::vector<fs::path> files;
        if (fs::exists(updates))
            files.assign(fs::directory_iterator(updates), {});
        return files;
    }
};

TEST_F(DownloadFixture, StoresAVerifiedPackageUnderItsDigestName) {
    constexpr std::uint64_t size = 300'000;
    const auto digest = package_digest(size);
    struct Case {
        std::string sha256;
        std::optional<std::uint64_t> size;
    };
    const Case cases[] = {
        {digest, size},
        {digest, std::nullopt},
        {digest, 0},
        {"  " +
             [&] {
                 std::string upper = digest;
                 for (char& c : upper)
                     c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 return upper;
             }() +
             "\t",
         size},
    };
    const auto expected_path = updates / ("quorvin-setup-" + digest.substr(0, 16) + ".exe");
    for (const auto& c : cases) {
        const auto path = download("/package/300000", c.sha256, c.size);
        ASSERT_TRUE(path) << path.error().message();
        EXPECT_EQ(*path, expected_path.string());
        EXPECT_EQ(read_file(*path), generated(size));
        EXPECT_EQ(stored(), std::vector<fs::path>{expected_path});
    }
}

TEST_F(DownloadFixture, FailuresLeaveNothingBehind) {
    constexpr std::uint64_t size = 300'000;
    const auto digest = package_digest(size);
    const auto other_digest = package_digest(size - 1);
    struct Case {
        std::string path;
        std::string sha256;
        std::optional<std::uint64_t> size;
        const char* error;
    };
    const Case cases[] = {
        {"/package/300000", other_digest, size, "download.digest"},
        {"/package/300000", other_digest, std::nullopt, "download.digest"},
        {"/package/300000", other_digest, 0, "download.digest"},
        {"/package/300000", digest, size - 1, "download.size"},
        {"/package/300000", digest, size + 1, "download.size"},
        {"/truncated/300000", digest, size, "download.truncated"},
        {"/status/404", digest, size, "download.http"},
        {"/status/500", digest, size, "download.http"},
        {"/package/300000", digest.substr(0, 63), size, "download.digest"},
        {"/package/300000", "../../../../escape/0123456789abcdef0123456789abcdef0123456789abcde",
         size, "download.digest"},
    };
    for (const auto& c : cases) {
        const auto result = download(c.path, c.sha256, c.size);
        ASSERT_FALSE(result) << c.path << " " << c.error;
        EXPECT_EQ(result.error().message(), c.error) << c.path;
        EXPECT_TRUE(stored().empty()) << c.path << " " << c.error;
    }
}

TEST_F(DownloadFixture, StopsReadingOnceTheBodyExceedsTheAnnouncedSize) {
    constexpr std::uint64_t size = 256 << 20;
    const auto before = server->served();
    const auto result = download("/package/268435456", std::string(64, 'a'), 1000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "download.size");
    // Socket buffers let the server push a few megabytes before it notices.
    EXPECT_LT(server->served() - before, size / 4);
    EXPECT_TRUE(stored().empty());
}

TEST_F(DownloadFixture, UnreachableServer) {
    const auto result =
        cmd_download_update(http, fake_env({{"HOME", home.path().string()}}),
                            "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/p",
                            std::string(64, 'a'), std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "download.unreachable");
    EXPECT_TRUE(stored().empty());
}

TEST_F(DownloadFixture, ReplacesAnEarlierFileOfTheSameName) {
    const auto digest = package_digest(1000);
    fs::create_directories(updates);
    const auto name = updates / ("quorvin-setup-" + digest.substr(0, 16) + ".exe");
    std::ofstream(name) << "older download";
    ASSERT_TRUE(download("/package/1000", digest, 1000));
    EXPECT_EQ(read_file(name), generated(1000));
}

TEST_F(DownloadFixture, UpdatesDirectoryThatCannotBeCreated) {
    fs::create_directories(home / ".local/share");
    std::ofstream(home / ".local/share/desktop-agent") << "a file where the directory goes";
    const auto result = download("/package/1000", package_digest(1000), 1000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "creating " + (home / ".local/share/desktop-agent/updates").string());
}

}  // namespace
}  // namespace quorvin::update
