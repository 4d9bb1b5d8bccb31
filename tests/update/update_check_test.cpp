#include "update/update_check.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "support/fake_http.hpp"
#include "update/fakes.hpp"

namespace quorvin::update {
namespace {

using quorvin::testing::FakeHttp;
using testing::fake_env;
using testing::FakeSettings;

constexpr const char* digest = "0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d2e3f4a5b6c7d8e9f0a1b";

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A valid manifest with one member replaced (or removed when the value is discarded).
std::string manifest(std::string_view member = "", Json value = Json::value_t::discarded) {
    Json json = {{"version", "0.1.13"},
                 {"downloadUrl", "https://quorvin.example/downloads/agent.AppImage"},
                 {"sha256", digest},
                 {"size", 1234},
                 {"releaseNotes", "Fixes"},
                 {"publishedAt", "2026-01-01T00:00:00Z"}};
    if (!member.empty()) {
        if (value.is_discarded())
            json.erase(std::string(member));
        else
            json[std::string(member)] = value;
    }
    return json.dump();
}

TEST(ManifestAddress, FromEnvironmentOrApiBase) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> base;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {{}, "https://q.example/api", "https://q.example/downloads/desktop-linux-latest.json"},
        {{}, " https://q.example/api/ ", "https://q.example/downloads/desktop-linux-latest.json"},
        {{}, "https://q.example///", "https://q.example/downloads/desktop-linux-latest.json"},
        {{},
         "https://q.example/v2/api/api",
         "https://q.example/v2/api/downloads/desktop-linux-latest.json"},
        {{},
         "https://q.example/apis",
         "https://q.example/apis/downloads/desktop-linux-latest.json"},
        {{}, "/api/", std::nullopt},
        {{}, "   ", std::nullopt},
        {{}, std::nullopt, std::nullopt},
        {{{manifest_url_env, " http://127.0.0.1:9/m.json "}},
         "https://q.example/api",
         "http://127.0.0.1:9/m.json"},
        {{{manifest_url_env, "  "}},
         "https://q.example/api",
         "https://q.example/downloads/desktop-linux-latest.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manifest_address(fake_env(c.env), c.base), c.address) << c.base.value_or("-");
    }
}

TEST(DownloadUrlAllowed, HttpsOrLoopbackHttpInDevelopment) {
    struct Case {
        const char* url;
        bool without_env;
        bool with_env;
    };
    const Case cases[] = {
        {"https://q.example/a.AppImage", true, true},
        {"http://localhost/a", false, true},
        {"http://localhost:8080/a", false, true},
        {"http://127.0.0.1:8080/a", false, true},
        {"http://127.0.0.1", false, true},
        {"http://q.example/a", false, false},
        {"http://localhost.attacker.example/a", false, false},
        {"http://127.0.0.1.attacker.example/a", false, false},
        {"HTTPS://q.example/a", false, false},
        {"ftp://q.example/a", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_url_allowed(c.url, false), c.without_env) << c.url;
        EXPECT_EQ(download_url_allowed(c.url, true), c.with_env) << c.url;
    }
}

TEST(EvaluateManifest, ReasonCodesInValidationOrder) {
    struct Case {
        std::string body;
        const char* reason;
    };
    const std::string http_other = "http://q.example/a";
    const Case cases[] = {
        {"not json", "manifest.not_json"},
        {"[1, 2]", "manifest.not_json"},
        {manifest() + " x", "manifest.not_json"},
        {R"({"version":"0.2.0","version":"0.3.0","downloadUrl":"https://a","sha256":"x"})",
         "manifest.not_json"},
        {manifest("version"), "manifest.not_json"},
        {manifest("downloadUrl"), "manifest.not_json"},
        {manifest("sha256"), "manifest.not_json"},
        {manifest("version", 13), "manifest.not_json"},
        {manifest("size", -1), "manifest.not_json"},
        {manifest("size", 1.5), "manifest.not_json"},
        {manifest("size", "12"), "manifest.not_json"},
        {manifest("releaseNotes", 3), "manifest.not_json"},
        {manifest("releaseNotesByLanguage", Json{{"fr", 1}}), "manifest.not_json"},
        {manifest("publishedAt", 5), "manifest.not_json"},
        {manifest("version", "v0.2.0"), "manifest.bad_version"},
        {manifest("version", "0.2"), "manifest.bad_version"},
        // A bad version wins over every later problem.
        {Json{{"version", "x"}, {"downloadUrl", ""}, {"sha256", ""}}.dump(),
         "manifest.bad_version"},
        {manifest("downloadUrl", "  "), "manifest.missing_url"},
        {Json{{"version", "0.2.0"}, {"downloadUrl", " "}, {"sha256", "zz"}}.dump(),
         "manifest.missing_url"},
        {manifest("downloadUrl", http_other), "manifest.insecure_url"},
        {manifest("downloadUrl", "http://localhost/a"), "manifest.insecure_url"},
        {Json{{"version", "0.2.0"}, {"downloadUrl", http_other}, {"sha256", ""}}.dump(),
         "manifest.insecure_url"},
        {manifest("sha256", " "), "manifest.missing_sha256"},
        {manifest("sha256", std::string(digest).substr(1)), "manifest.bad_sha256"},
        {manifest("sha256", std::string(digest) + "0"), "manifest.bad_sha256"},
        {manifest("sha256", std::string(63, 'a') + "g"), "manifest.bad_sha256"},
    };
    for (const auto& c : cases) {
        const auto check = evaluate_manifest(c.body, "0.1.12", false);
        EXPECT_EQ(check.status, "error") << c.body;
        EXPECT_EQ(check.reason, c.reason) << c.body;
        EXPECT_EQ(check.current_version, "0.1.12");
        EXPECT_FALSE(check.new_version);
        EXPECT_TRUE(check.release_notes_by_language.empty());
    }
}

TEST(EvaluateManifest, LoopbackHttpOnlyWhileVariablePresent) {
    const auto body = manifest("downloadUrl", "http://localhost:8080/a.AppImage");
    EXPECT_EQ(evaluate_manifest(body, "0.1.12", false).reason, "manifest.insecure_url");
    EXPECT_EQ(evaluate_manifest(body, "0.1.12", true).status, "available");
    const auto other = manifest("downloadUrl", "http://q.example/a.AppImage");
    EXPECT_EQ(evaluate_manifest(other, "0.1.12", true).reason, "manifest.insecure_url");
}

TEST(EvaluateManifest, AvailableCarriesTrimmedOfferAndNormalisedNotes) {
    Json json = {{"version", " 0.2.0 "},
                 {"downloadUrl", " https://q.example/a.AppImage\n"},
                 {"sha256", std::string(" ") + upper(digest) + " "},
                 {"size", 83886080},
                 {"releaseNotes", "  Keep spaces  "},
                 {"releaseNotesByLanguage",
                  {{" FR ", " Corrections "}, {"ja", "修正"}, {"ko", "  "}, {"  ", "orphan"}}},
                 {"unknown", {1, 2}}};
    const auto check = evaluate_manifest(json.dump(), "0.1.12", false);
    EXPECT_EQ(check.status, "available");
    EXPECT_EQ(check.new_version, "0.2.0");
    EXPECT_EQ(check.download_url, "https://q.example/a.AppImage");
    EXPECT_EQ(check.sha256, digest);
    EXPECT_EQ(check.size, 83886080u);
    EXPECT_EQ(check.release_notes, "  Keep spaces  ");
    EXPECT_EQ(check.release_notes_by_language,
              (std::map<std::string, std::string>{{"fr", "Corrections"}, {"ja", "修正"}}));
    EXPECT_FALSE(check.reason);
}

TEST(NormaliseReleaseNotes, LaterReceivedKeyWinsACollision) {
    // As received, " EN" sorts before "EN" which sorts before "en".
    const Json notes = {{"en", "third"}, {" EN", "first"}, {"EN", "second"}};
    EXPECT_EQ(normalise_release_notes(notes),
              (std::map<std::string, std::string>{{"en", "third"}}));
    EXPECT_TRUE(normalise_release_notes(Json(nullptr)).empty());
}

TEST(EvaluateManifest, ComparesWithCurrentVersion) {
    struct Case {
        const char* current;
        const char* offered;
        const char* status;
    };
    const Case cases[] = {
        {"0.1.12", "0.1.13", "available"},
        {"0.1.12", "0.1.12", "current"},
        {"0.1.12", "0.1.11", "current"},
        {"0.1.12", "0.1.13-beta.1", "available"},
        {"0.1.13", "0.1.13-beta.1", "current"},
        {"0.1.12", "0.1.12+build.2", "available"},
        {"0.1.12+build.2", "0.1.12+build.2", "current"},
        {"0.1.12", "0.1.12-rc.1+z", "current"},
    };
    for (const auto& c : cases) {
        const auto check = evaluate_manifest(manifest("version", c.offered), c.current, false);
        EXPECT_EQ(check.status, c.status) << c.current << " vs " << c.offered;
    }
    const auto broken = evaluate_manifest(manifest(), "0.1", false);
    EXPECT_EQ(broken.status, "error");
    EXPECT_EQ(broken.reason, "manifest.bad_version");
}

struct CheckFixture : ::testing::Test {
    FakeSettings settings;
    FakeHttp http;
    std::map<std::string, std::string> env;

    Result<UpdateCheck> check() {
        return cmd_check_update(CheckDeps{settings, http, fake_env(env), "0.1.12"});
    }
};

TEST_F(CheckFixture, NoAddressMeansCurrentWithoutRequest) {
    for (auto configure : {+[](FakeSettings& s) { s.base_url = "/api"; },
                           +[](FakeSettings& s) { s.read_error = "expected value"; }}) {
        configure(settings);
        const auto result = check();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, "current");
        EXPECT_FALSE(result->reason);
        EXPECT_EQ(http.request_count(), 0u);
    }
}

TEST_F(CheckFixture, AddressFromSettingsOrEnvironment) {
    settings.base_url = "https://q.example/api/";
    http.answer(200, manifest()).answer(200, manifest());
    ASSERT_TRUE(check());
    env[manifest_url_env] = " http://127.0.0.1:8/latest.json ";
    settings.read_error = "settings are not needed";
    ASSERT_TRUE(check());
    std::vector<std::string> requested;
    for (const auto& request : http.requests())
        requested.push_back(request.url);
    EXPECT_EQ(requested,
              (std::vector<std::string>{"https://q.example/downloads/desktop-linux-latest.json",
                                        "http://127.0.0.1:8/latest.json"}));
}

TEST_F(CheckFixture, NetworkProblemsBecomeReasons) {
    struct Case {
        std::function<void(FakeHttp&)> answer;
        const char* reason;
    };
    const Case cases[] = {
        {[](FakeHttp& h) { h.no_answer("connection refused"); }, "network.unreachable"},
        {[](FakeHttp& h) { h.answer(404, "not here"); }, "network.http"},
        {[](FakeHttp& h) { h.answer(503); }, "network.http"},
        {[](FakeHttp& h) { h.answer_cut(200, "{\"ver", "connection reset"); },
         "network.unreadable"},
    };
    for (const auto& c : cases) {
        c.answer(http);
        const auto result = check();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, "error");
        EXPECT_EQ(result->reason, c.reason);
    }
}

TEST_F(CheckFixture, OversizedManifestIsUnreadable) {
    http.answer(200, std::string(2 << 20, ' ') + manifest());
    const auto result = check();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->reason, "network.unreadable");
}

TEST_F(CheckFixture, SkippedVersionIsNotOfferedAgain) {
    http.answer(200, manifest("version", "0.1.13"));
    settings.skipped = " 0.1.13 ";
    EXPECT_EQ(check()->status, "current");
    http.answer(200, manifest("version", "0.1.14")).answer(200, manifest("version", "0.1.14"));
    const auto newer = check();
    EXPECT_EQ(newer->status, "available");
    EXPECT_EQ(newer->new_version, "0.1.14");
    // The offer survives a settings file that cannot be read at this point.
    env[manifest_url_env] = "https://q.example/m.json";
    settings.read_error = "expected value";
    settings.skipped = "0.1.14";
    EXPECT_EQ(check()->status, "available");
}

TEST(UpdateCheckJson, WireFormRoundTrips) {
    UpdateCheck offer{.status = "available",
                      .current_version = "0.1.12",
                      .new_version = "0.2.0",
                      .download_url = "https://q.example/a",
                      .sha256 = digest,
                      .size = 18446744073709551615u,
                      .release_notes = std::nullopt,
                      .release_notes_by_language = {{"fr", "Corrections"}},
                      .reason = std::nullopt};
    const auto json = update_check_to_json(offer);
    EXPECT_EQ(
        json.dump(),
        std::string(R"({"status":"available","currentVersion":"0.1.12","newVersion":"0.2.0",)") +
            R"("downloadUrl":"https://q.example/a","sha256":")" + digest +
            R"(","size":18446744073709551615,"releaseNotes":null,)" +
            R"("releaseNotesByLanguage":{"fr":"Corrections"},"reason":null})");
    EXPECT_EQ(update_check_from_json(json), offer);

    const UpdateCheck current{.status = "current", .current_version = "0.1.12"};
    EXPECT_EQ(update_check_to_json(current).dump(),
              R"({"status":"current","currentVersion":"0.1.12","newVersion":null,)"
              R"("downloadUrl":null,"sha256":null,"size":null,"releaseNotes":null,)"
              R"("releaseNotesByLanguage":{},"reason":null})");
}

TEST(UpdateCheckJson, ReadsLooseArgumentsAndRefusesWrongTypes) {
    const auto minimal = update_check_from_json(Json{{"status", "available"},
                                                     {"currentVersion", "0.1.12"},
                                                     {"releaseNotesByLanguage", nullptr}});
    ASSERT_TRUE(minimal);
    EXPECT_TRUE(minimal->release_notes_by_language.empty());
    const std::pair<Json, const char*> bad[] = {
        {Json::array(), "invalid type: expected an UpdateCheck object"},
        {Json{{"currentVersion", "0.1.12"}}, "missing field `status`"},
        {Json{{"status", "current"}}, "missing field `currentVersion`"},
        {Json{{"status", "current"}, {"currentVersion", "1"}, {"size", -4}},
         "invalid type for `size`: expected an unsigned integer"},
        {Json{{"status", "current"}, {"currentVersion", "1"}, {"newVersion", 2}},
         "invalid type for `newVersion`: expected a string"},
    };
    for (const auto& [json, message] : bad) {
        const auto parsed = update_check_from_json(json);
        ASSERT_FALSE(parsed) << json.dump();
        EXPECT_EQ(parsed.error().message(), message);
    }
}

}  // namespace
}  // namespace quorvin::update
