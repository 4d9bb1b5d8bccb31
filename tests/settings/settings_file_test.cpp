#include <functional>

#include "settings_fixture.hpp"

namespace quorvin {
namespace {

using testing::SettingsFixture;

TEST(SettingsFile, DefaultsAreWrittenInTableOrderWithTwoSpaceIndent) {
    EXPECT_EQ(settings_file_text(default_settings()), R"({
  "api_base_url": "http://localhost:8080/api",
  "workspace_id": null,
  "default_project_id": null,
  "default_task_id": null,
  "default_description": null,
  "default_billable": false,
  "idle_threshold_seconds": 300,
  "capture_interval_seconds": 10,
  "sync_interval_seconds": 15,
  "autostart": false,
  "skipped_update_version": null,
  "screenshot_enabled": false,
  "screenshot_interval_seconds": 300,
  "screenshot_jpeg_quality": 70,
  "screenshot_all_monitors": true,
  "screenshot_only_when_timer_running": true,
  "language": "fr"
})");
}

TEST(SettingsFile, EveryMemberSurvivesWriteAndRead) {
    AgentSettings s = SettingsFixture::full_settings();
    s.default_description = "say \"hi\"\n\tthen \xC3\xA9";
    const auto back = parse_settings_text(settings_file_text(s));
    ASSERT_TRUE(back) << back.error().chain();
    EXPECT_EQ(*back, s);
}

TEST(NormalizeLanguage, KeepsKnownCodesAndFallsBackToFrench) {
    const std::pair<const char*, const char*> cases[] = {
        {"fr", "fr"},      {" FR_ca ", "fr"}, {"ko-KR", "ko"}, {"JA", "ja"},
        {"en_US_x", "en"}, {"\ten\n", "en"},  {"de", "fr"},    {"", "fr"},
        {"   ", "fr"},     {"english", "fr"}, {"-en", "fr"},   {"e n", "fr"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(normalize_language(given), expected) << '"' << given << '"';
}

class LoadSettings : public SettingsFixture {};

TEST_F(LoadSettings, MissingFileGivesDefaultsAndWritesNothing) {
    const auto settings = store.load();
    ASSERT_TRUE(settings) << settings.error().chain();
    EXPECT_EQ(*settings, default_settings());
    EXPECT_TRUE(std::filesystem::is_directory(home.config_dir()));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(LoadSettings, ReadsLooseFiles) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const AgentSettings&)> check;
    };
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + full_file_with(),
         [](const AgentSettings& s) { EXPECT_EQ(s, full_settings()); }},
        {"only the required members",
         R"({"api_base_url": "u", "idle_threshold_seconds": 1, "capture_interval_seconds": 2})",
         [](const AgentSettings& s) {
             AgentSettings expected = default_settings();
             expected.api_base_url = "u";
             expected.idle_threshold_seconds = 1;
             expected.capture_interval_seconds = 2;
             EXPECT_EQ(s, expected);
         }},
        {"any order, unknown members ignored, null optional texts",
         " {\"language\": \"ja\", \"token\": \"x\", \"extra\": {\"a\": [1, {\"b\": null}]},\n"
         "  \"workspace_id\": null, \"capture_interval_seconds\": 3, \"api_base_url\": \"u\",\n"
         "  \"idle_threshold_seconds\": 4}\n\t ",
         [](const AgentSettings& s) {
             EXPECT_EQ(s.language, "ja");
             EXPECT_EQ(s.workspace_id, std::nullopt);
             EXPECT_EQ(s.capture_interval_seconds, 3u);
             EXPECT_EQ(s.idle_threshold_seconds, 4u);
         }},
        {"boundaries of the number types",
         full_file_with({{"idle_threshold_seconds", 18446744073709551615ull},
                         {"screenshot_jpeg_quality", 255},
                         {"capture_interval_seconds", 0}}),
         [](const AgentSettings& s) {
             EXPECT_EQ(s.idle_threshold_seconds, 18446744073709551615ull);
             EXPECT_EQ(s.screenshot_jpeg_quality, 255);
             EXPECT_EQ(s.capture_interval_seconds, 0u);  // not clamped on load
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.text);
        const auto settings = store.load();
        ASSERT_TRUE(settings) << settings.error().chain();
        c.check(*settings);
    }
}

TEST_F(LoadSettings, NormalisesSyncIntervalAndLanguage) {
    const std::pair<int, int> intervals[] = {{60, 15}, {59, 59}, {61, 61}, {10, 10}};
    for (const auto& [stored, loaded] : intervals) {
        write_file(full_file_with({{"sync_interval_seconds", stored}}));
        const auto settings = store.load();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->sync_interval_seconds, static_cast<std::uint64_t>(loaded)) << stored;
    }
    const std::pair<const char*, const char*> languages[] = {
        {" FR_ca ", "fr"}, {"de", "fr"}, {"", "fr"}, {"ko-KR", "ko"}};
    for (const auto& [stored, loaded] : languages) {
        write_file(full_file_with({{"language", stored}}));
        const auto settings = store.load();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->language, loaded) << stored;
    }
}

TEST_F(LoadSettings, DefaultsForAbsentOptionalMembers) {
    write_file(full_file_with({{"sync_interval_seconds", nullptr},
                               {"screenshot_all_monitors", nullptr},
                               {"language", nullptr},
                               {"screenshot_jpeg_quality", nullptr},
                               {"workspace_id", nullptr}}));
    const auto settings = store.load();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->sync_interval_seconds, 15u);
    EXPECT_TRUE(settings->screenshot_all_monitors);
    EXPECT_EQ(settings->language, "fr");
    EXPECT_EQ(settings->screenshot_jpeg_quality, 70);
    EXPECT_EQ(settings->workspace_id, std::nullopt);
}

TEST_F(LoadSettings, BadFilesAreParsingErrorsNamingTheFile) {
    struct Case {
        std::string text;
        const char* cause;  // the message under "parsing {}", when it is fixed
    };
    const Case cases[] = {
        {full_file_with({{"api_base_url", nullptr}}), "missing field `api_base_url`"},
        {full_file_with({{"idle_threshold_seconds", nullptr}}),
         "missing field `idle_threshold_seconds`"},
        {full_file_with({{"capture_interval_seconds", nullptr}}),
         "missing field `capture_interval_seconds`"},
        {R"({"api_base_url": "a", "idle_threshold_seconds": 1, "capture_interval_seconds": 2,
             "language": "en", "language": "ja"})",
         "duplicate field `language`"},
        {full_file_with() + "\n}", nullptr},
        {full_file_with() + " x", nullptr},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" + full_file_with(), nullptr},
        {"", nullptr},
        {"[]", nullptr},
        {full_file_with().substr(0, 100), nullptr},
        {full_file_with({{"api_base_url", 5}}), nullptr},
        {R"({"api_base_url": "a", "idle_threshold_seconds": 1, "capture_interval_seconds": 2,
             "language": null})",
         nullptr},
        {full_file_with({{"default_billable", "yes"}}), nullptr},
        {full_file_with({{"workspace_id", 7}}), nullptr},
        {full_file_with({{"idle_threshold_seconds", -1}}), nullptr},
        {full_file_with({{"capture_interval_seconds", 2.5}}), nullptr},
        {full_file_with({{"screenshot_jpeg_quality", 256}}), nullptr},
        {full_file_with({{"sync_interval_seconds", "15"}}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(c.text);
        const auto settings = store.load();
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error().message(), "parsing " + file().string());
        ASSERT_NE(settings.error().cause(), nullptr);
        if (c.cause) {
            EXPECT_EQ(settings.error().cause()->message(), c.cause);
        }
    }
}

TEST_F(LoadSettings, UnreadableFileIsAReadingError) {
    std::filesystem::create_directories(file());  // a directory where the file should be
    const auto settings = store.load();
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message(), "reading " + file().string());
}

TEST_F(LoadSettings, UncreatableConfigDirIsACreatingError) {
    std::filesystem::create_directories(home.path() / ".config");
    std::ofstream(home.config_dir()) << "in the way";
    const auto settings = store.load();
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message(), "creating " + home.config_dir().string());
}

TEST(SettingsFromJson, ReportsTheParserMessageForTheRouter) {
    const auto missing = settings_from_json(Json::parse(R"({"api_base_url": "u"})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing field `idle_threshold_seconds`");
    EXPECT_FALSE(settings_from_json(Json("text")));
}

class SaveSettings : public SettingsFixture {};

TEST_F(SaveSettings, WritesTheFileFormAndLeavesNoTemporary) {
    write_file("old");
    ASSERT_TRUE(store.save(full_settings()));
    EXPECT_EQ(read_file(), settings_file_text(full_settings()));
    EXPECT_FALSE(std::filesystem::exists(temporary()));
    const auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, full_settings());
}

TEST_F(SaveSettings, FailuresKeepThePreviousFile) {
    const std::string before = full_file_with();
    write_file(before);

    // The temporary file cannot be created: a directory holds its name.
    std::filesystem::create_directories(temporary());
    auto saved = store.save(default_settings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "writing " + temporary().string());
    EXPECT_EQ(read_file(), before);
    std::filesystem::remove(temporary());

    // The rename cannot replace a non-empty directory standing where the file is.
    std::filesystem::remove(file());
    std::filesystem::create_directories(file() / "child");
    saved = store.save(default_settings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "renaming to " + file().string());
    EXPECT_TRUE(std::filesystem::is_directory(file() / "child"));
}

TEST_F(SaveSettings, UncreatableConfigDirWritesNothing) {
    std::filesystem::create_directories(home.path() / ".config");
    std::ofstream(home.config_dir()) << "in the way";
    const auto saved = store.save(default_settings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "creating " + home.config_dir().string());
}

}  // namespace
}  // namespace quorvin
