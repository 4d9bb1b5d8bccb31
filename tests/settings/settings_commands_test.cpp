#include <atomic>
#include <thread>
#include <vector>

#include "settings_fixture.hpp"

namespace quorvin {
namespace {

class SettingsCommands : public testing::SettingsFixture {
  protected:
    AgentSettings stored() const {
        auto settings = store.load();
        EXPECT_TRUE(settings) << settings.error().chain();
        return settings.value_or(AgentSettings{});
    }
};

TEST_F(SettingsCommands, GetAnswersDefaultsOnFirstLaunch) {
    const auto answer = cmd_get_settings(store);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), settings_to_json(default_settings()).dump());
    EXPECT_EQ((*answer)["language"], "fr");
    EXPECT_EQ((*answer)["sync_interval_seconds"], 15);
    EXPECT_EQ(answer->size(), 17u);
    EXPECT_EQ(answer->begin().key(), "api_base_url");
    EXPECT_TRUE(std::filesystem::is_directory(home.config_dir()));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsCommands, GetAnswersOnlyTheOutermostErrorText) {
    write_file(full_file_with({{"capture_interval_seconds", nullptr}}));
    const auto answer = cmd_get_settings(store);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "parsing " + file().string());
}

TEST_F(SettingsCommands, SaveTakesOnlyTheFormMembers) {
    write_file(full_file_with());
    AgentSettings incoming = default_settings();  // every other member differs from the file
    incoming.api_base_url = "https://other.example/api";
    incoming.workspace_id = std::nullopt;
    incoming.idle_threshold_seconds = 600;
    incoming.capture_interval_seconds = 20;
    incoming.sync_interval_seconds = 45;
    incoming.default_project_id = "p-1";  // same project as the file
    incoming.language = "ja";
    incoming.screenshot_enabled = false;

    const auto answer = cmd_save_settings(store, incoming);
    ASSERT_TRUE(answer) << answer.error().chain();
    EXPECT_TRUE(answer->is_null());

    AgentSettings expected = full_settings();
    expected.api_base_url = "https://other.example/api";
    expected.workspace_id = std::nullopt;
    expected.idle_threshold_seconds = 600;
    expected.capture_interval_seconds = 20;
    expected.sync_interval_seconds = 45;
    EXPECT_EQ(stored(), expected);  // same project: task kept; language, screenshots kept
}

TEST_F(SettingsCommands, SaveWithAnotherProjectClearsTheTask) {
    const std::optional<std::string> projects[] = {"p-2", std::nullopt};
    for (const auto& project : projects) {
        write_file(full_file_with());
        AgentSettings incoming = full_settings();
        incoming.default_project_id = project;
        incoming.default_task_id = "t-ignored";
        ASSERT_TRUE(cmd_save_settings(store, incoming));
        EXPECT_EQ(stored().default_project_id, project);
        EXPECT_EQ(stored().default_task_id, std::nullopt);
    }
    // From no project to no project: nothing changes, the task stays.
    AgentSettings none = full_settings();
    none.default_project_id.reset();
    ASSERT_TRUE(store.save(none));
    ASSERT_TRUE(cmd_save_settings(store, none));
    EXPECT_EQ(stored().default_task_id, "t-1");
}

TEST_F(SettingsCommands, SaveOverABrokenFileWritesNothing) {
    write_file("{broken");
    const auto answer = cmd_save_settings(store, default_settings());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "parsing " + file().string());
    EXPECT_EQ(read_file(), "{broken");
}

TEST_F(SettingsCommands, SetLanguageStoresTheNormalisedCodeThenRebuildsTheTray) {
    write_file(full_file_with());
    const std::pair<const char*, const char*> cases[] = {
        {"ja", "ja"}, {"xx", "fr"}, {" KO_kr", "ko"}};
    for (const auto& [given, expected] : cases) {
        int rebuilds = 0;
        const auto answer = cmd_set_language(store, given, [&] {
            ++rebuilds;
            EXPECT_EQ(stored().language, expected);  // the file is saved first
        });
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->is_null());
        EXPECT_EQ(rebuilds, 1);
        AgentSettings expected_settings = full_settings();
        expected_settings.language = expected;
        EXPECT_EQ(stored(), expected_settings);
    }
    EXPECT_TRUE(cmd_set_language(store, "en"));  // no tray to rebuild
}

TEST_F(SettingsCommands, SetLanguageFailuresSkipTheTray) {
    int rebuilds = 0;
    write_file("{broken");
    auto answer = cmd_set_language(store, "en", [&] { ++rebuilds; });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "parsing " + file().string());
    EXPECT_EQ(read_file(), "{broken");

    std::filesystem::remove(file());
    std::filesystem::create_directories(temporary());
    answer = cmd_set_language(store, "en", [&] { ++rebuilds; });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "writing " + temporary().string());
    EXPECT_EQ(rebuilds, 0);
}

// Commands change settings from several threads at once: every change must survive, and the
// file must parse at every moment.
TEST_F(SettingsCommands, ConcurrentWritersLoseNoChangeAndTheFileAlwaysParses) {
    write_file(full_file_with());
    constexpr int rounds = 25;
    const std::vector<SettingsChange> writers = {
        [](AgentSettings& s) -> Status {
            ++s.idle_threshold_seconds;
            return {};
        },
        [](AgentSettings& s) -> Status {
            ++s.capture_interval_seconds;
            return {};
        },
        [](AgentSettings& s) -> Status {
            ++s.sync_interval_seconds;
            return {};
        },
        [](AgentSettings& s) -> Status {
            ++s.screenshot_interval_seconds;
            return {};
        },
        [](AgentSettings& s) -> Status {
            s.default_description = *s.default_description + "+";
            return {};
        },
        [](AgentSettings& s) -> Status {
            s.skipped_update_version = *s.skipped_update_version + "+";
            return {};
        },
    };
    std::atomic<bool> writing{true};
    std::atomic<int> unparsable{0};
    std::jthread reader([&] {
        while (writing) {
            if (!store.load())
                ++unparsable;
        }
    });
    {
        std::vector<std::jthread> threads;
        for (const auto& change : writers) {
            threads.emplace_back([this, &change] {
                for (int i = 0; i < rounds; ++i)
                    EXPECT_TRUE(store.update(change));
            });
        }
        // The commands take the same path.
        threads.emplace_back([this] {
            for (int i = 0; i < rounds; ++i)
                EXPECT_TRUE(cmd_set_language(store, i % 2 ? "ja" : "ko"));
        });
    }
    writing = false;
    reader.join();
    EXPECT_EQ(unparsable.load(), 0);

    const AgentSettings start = full_settings();
    const auto end = store.load();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->idle_threshold_seconds, start.idle_threshold_seconds + rounds);
    EXPECT_EQ(end->capture_interval_seconds, start.capture_interval_seconds + rounds);
    EXPECT_EQ(end->sync_interval_seconds, start.sync_interval_seconds + rounds);
    EXPECT_EQ(end->screenshot_interval_seconds, start.screenshot_interval_seconds + rounds);
    EXPECT_EQ(end->default_description, *start.default_description + std::string(rounds, '+'));
    EXPECT_EQ(end->skipped_update_version,
              *start.skipped_update_version + std::string(rounds, '+'));
    EXPECT_EQ(end->language, "ko");  // the last of 25 alternating writes
    EXPECT_EQ(end->default_project_id, start.default_project_id);
}

}  // namespace
}  // namespace quorvin
