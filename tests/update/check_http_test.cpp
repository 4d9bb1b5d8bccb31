// The update check over real HTTP on loopback: what each network outcome becomes.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "update/curl_update_http.hpp"
#include "update/fakes.hpp"
#include "update/package_server.hpp"
#include "update/update_check.hpp"

namespace quorvin::update {
namespace {

using testing::fake_env;
using testing::FakeSettings;
using testing::PackageServer;

struct CheckOverHttp : ::testing::Test {
    PackageServer server;
    FakeSettings settings;
    CurlUpdateHttp http;

    UpdateCheck check(const std::string& manifest_url) {
        auto result = cmd_check_update(
            CheckDeps{settings, http, fake_env({{manifest_url_env, manifest_url}}), "0.1.12"});
        EXPECT_TRUE(result);
        return result.value_or(UpdateCheck{});
    }
};

TEST_F(CheckOverHttp, OffersANewerVersionFromTheManifest) {
    server.set_manifest(Json{{"version", "0.1.13"},
                             {"downloadUrl", server.url("/package/1000")},
                             {"sha256", std::string(64, 'A')},
                             {"size", 1000},
                             {"releaseNotesByLanguage", {{"FR", "Nouveautés"}}}}
                            .dump());
    const auto offer = check(server.url("/manifest"));
    EXPECT_EQ(offer.status, "available");
    EXPECT_EQ(offer.newVersion, "0.1.13");
    EXPECT_EQ(offer.downloadUrl, server.url("/package/1000"));
    EXPECT_EQ(offer.sha256, std::string(64, 'a'));
    EXPECT_EQ(offer.releaseNotesByLanguage.at("fr"), "Nouveautés");
}

TEST_F(CheckOverHttp, NetworkOutcomes) {
    const std::pair<std::string, const char*> cases[] = {
        {"http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/m",
         "network.unreachable"},
        {server.url("/status/404"), "network.http"},
        {server.url("/status/500"), "network.http"},
        {server.url("/truncated/4000"), "network.unreadable"},
        {server.url("/package/64"), "manifest.not_json"},
    };
    for (const auto& [url, reason] : cases) {
        const auto result = check(url);
        EXPECT_EQ(result.status, "error") << url;
        EXPECT_EQ(result.reason, reason) << url;
    }
}

}  // namespace
}  // namespace quorvin::update
