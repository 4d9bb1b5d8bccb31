#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "commands/app_commands.hpp"
#include "commands/command_router.hpp"
#include "commands/command_table.hpp"
#include "commands/fake_app.hpp"
#include "core/version.hpp"
#include "local_db/open.hpp"
#include "support/fake_env.hpp"
#include "support/fake_secret_backend.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One call through a router, waited for; the answer and the thread it came back on.
struct Answered {
    CommandAnswer answer;
    std::thread::id thread;
};
std::optional<Answered> call(const CommandRouter& router, std::string_view name, Json args) {
    std::promise<Answered> done;
    auto future = done.get_future();
    const bool known = router.dispatch(name, std::move(args), [&](CommandAnswer answer) {
        done.set_value({std::move(answer), std::this_thread::get_id()});
    });
    if (!known)
        return std::nullopt;
    return future.get();
}

struct ArgCase {
    const char* what;
    Json args;
    std::string expected;  // the whole error text, or "" for success
};

TEST(CommandArgs, ConversionsAndTheirErrors) {
    const auto text = [](const Json& args) -> Result<Json> {
        CommandArgs a("cmd_list_tasks", args);
        auto v = a.text("projectId");
        if (!v)
            return std::unexpected(v.error());
        return Json(*v);
    };
    const ArgCase cases[] = {
        {"present", {{"projectId", "p1"}}, ""},
        {"missing", Json::object(),
         "invalid args `projectId` for command `cmd_list_tasks`: command cmd_list_tasks missing "
         "required key projectId"},
        {"no object at all", nullptr,
         "invalid args `projectId` for command `cmd_list_tasks`: command cmd_list_tasks missing "
         "required key projectId"},
        {"null for a text",
         {{"projectId", nullptr}},
         "invalid args `projectId` for command `cmd_list_tasks`: invalid type: null, expected a "
         "string"},
        {"number for a text",
         {{"projectId", 7}},
         "invalid args `projectId` for command `cmd_list_tasks`: invalid type: integer `7`, "
         "expected a string"},
        {"array as arguments", Json::array({1}),
         "invalid args `projectId` for command `cmd_list_tasks`: invalid type: sequence, expected "
         "a map of arguments"},
    };
    for (const auto& c : cases) {
        const auto result = text(c.args);
        if (c.expected.empty()) {
            EXPECT_TRUE(result.has_value()) << c.what;
        } else {
            ASSERT_FALSE(result.has_value()) << c.what;
            EXPECT_EQ(result.error().message(), c.expected) << c.what;
        }
    }
}

TEST(CommandArgs, OptionalArgumentsAcceptNullAndAbsence) {
    const Json args = {{"description", nullptr}, {"billable", true}, {"size", 5}, {"neg", -1}};
    CommandArgs a("cmd_x", args);
    EXPECT_EQ(a.optional_text("description").value(), std::nullopt);
    EXPECT_EQ(a.optional_text("taskId").value(), std::nullopt);
    EXPECT_EQ(a.optional_boolean("billable").value(), true);
    EXPECT_EQ(a.optional_boolean("absent").value(), std::nullopt);
    EXPECT_EQ(a.optional_u64("size").value(), 5u);
    EXPECT_EQ(a.optional_u64("neg").error().message(),
              "invalid args `neg` for command `cmd_x`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(a.optional_boolean("size").error().message(),
              "invalid args `size` for command `cmd_x`: invalid type: integer `5`, expected a "
              "boolean");
    // A structured argument's own parser error is the third part of the text.
    const auto object = a.object("billable", [](const Json& j) -> Result<Json> { return j; });
    EXPECT_EQ(object.error().message(),
              "invalid args `billable` for command `cmd_x`: invalid type: boolean `true`, expected "
              "an object");
    const Json nested = {{"settings", Json::object()}};
    const auto parsed =
        CommandArgs("cmd_save_settings", nested).object("settings", [](const Json&) -> Result<int> {
            return fail("missing field `api_base_url`");
        });
    EXPECT_EQ(parsed.error().message(),
              "invalid args `settings` for command `cmd_save_settings`: missing field "
              "`api_base_url`");
}

class RouterTest : public ::testing::Test {
  protected:
    testing::TempDir home;
    const std::filesystem::path settings_file = home / "settings.json";
    const EnvLookup env = testing::env_of({{"HOME", home.path().string()}});
    testing::FakeAppHandle app;
    AppState state{std::make_shared<Tracker>(open_local_buffer(std::nullopt))};
    WorkerPool pool{4};
    WorkerPool network{64};
    int tray_rebuilds = 0;
    testing::FakeSecretBackend secrets;
    const SettingsStore settings{settings_file};
    std::vector<std::string> panics;
    testing::ManualClock clock;
    Uploader uploader{state.tracker->sync_targets(),
                      BackgroundSyncDeps(SyncDeps(nullptr, nullptr, clock), {})};
    CommandRouter router{command_table({.app = app,
                                        .state = state,
                                        .tracker = TrackerServices(clock, uploader),
                                        .settings = settings,
                                        .secrets = secrets,
                                        .env = env,
                                        .rebuild_tray_menu = [this] { ++tray_rebuilds; }}),
                         {pool, network},
                         [this](std::string_view line) { panics.emplace_back(line); }};
};

TEST_F(RouterTest, TableHasTheTwentyNineCommandsOnce) {
    const auto names = router.names();
    EXPECT_EQ(names.size(), 29u);
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 29u);
    for (const auto* name :
         {"cmd_get_settings", "cmd_status", "cmd_install_update", "cmd_log_frontend",
          "cmd_set_assignment", "cmd_show_update_window", "cmd_quit"})
        EXPECT_TRUE(router.has(name)) << name;
}

TEST_F(RouterTest, UnknownNamesAreLeftToTheShell) {
    bool replied = false;
    EXPECT_FALSE(
        router.dispatch("cmd_nope", Json::object(), [&](CommandAnswer) { replied = true; }));
    EXPECT_FALSE(router.dispatch("CMD_APP_INFO", Json::object(), [&](CommandAnswer) {}));
    EXPECT_FALSE(replied);
    EXPECT_EQ(unknown_command_text("cmd_nope"), "command cmd_nope not found");
}

TEST_F(RouterTest, CommandsRunOnWorkersAndAnswerJson) {
    const auto info = call(router, "cmd_app_info", Json::object());
    ASSERT_TRUE(info.has_value());
    EXPECT_NE(info->thread, std::this_thread::get_id());
    ASSERT_TRUE(info->answer.has_value());
    EXPECT_EQ(info->answer->dump(), R"({"name":"Quorvin","version":")" + std::string(app_version) +
                                        R"(","platform":"linux x86_64"})");
    EXPECT_EQ(call(router, "cmd_app_info", nullptr)->answer->dump(), info->answer->dump());
}

TEST_F(RouterTest, BadArgumentsStopTheCallBeforeTheBody) {
    const auto answer = call(router, "cmd_list_tasks", Json::object())->answer;
    EXPECT_EQ(answer.error(),
              "invalid args `projectId` for command `cmd_list_tasks`: command cmd_list_tasks "
              "missing required key projectId");
    // cmd_set_language would save the file and ask for a tray rebuild if its body ran.
    EXPECT_FALSE(call(router, "cmd_set_language", {{"language", 3}})->answer.has_value());
    EXPECT_FALSE(std::filesystem::exists(settings_file));
    EXPECT_EQ(tray_rebuilds, 0);
}

TEST_F(RouterTest, FailuresAnswerTheOutermostMessageOnly) {
    std::filesystem::create_directories(settings_file.parent_path());
    std::ofstream(settings_file) << "{ not json";
    const auto answer = call(router, "cmd_get_settings", Json::object())->answer;
    EXPECT_EQ(answer.error(), "parsing " + settings_file.string());
}

TEST_F(RouterTest, SetLanguageSavesThenAsksForTheTrayRebuild) {
    EXPECT_EQ(call(router, "cmd_set_language", {{"language", "ja"}})->answer.value(), nullptr);
    EXPECT_EQ(tray_rebuilds, 1);
    EXPECT_NE(read_file(settings_file).find(R"("language": "ja")"), std::string::npos);
}

TEST_F(RouterTest, UpdateOfferReachesTheUpdateWindowOnlyWhileMainIsVisible) {
    const Json check = {{"status", "available"},
                        {"currentVersion", "0.1.12"},
                        {"newVersion", "0.1.13"},
                        {"downloadUrl", "https://example.com/q.AppImage"},
                        {"sha256", std::string(64, 'a')},
                        {"size", 10u},
                        {"releaseNotes", nullptr},
                        {"releaseNotesByLanguage", Json::object()},
                        {"reason", nullptr}};
    EXPECT_EQ(call(router, "cmd_pending_update", {})->answer.value(), nullptr);
    // Main window hidden: kept as the pending offer, nothing shown.
    EXPECT_EQ(call(router, "cmd_show_update_window", {{"check", check}})->answer.value(), false);
    EXPECT_TRUE(app.journal.entries().empty());
    EXPECT_EQ(call(router, "cmd_pending_update", {})->answer.value()["newVersion"], "0.1.13");

    app.main.visible = true;
    EXPECT_EQ(call(router, "cmd_show_update_window", {{"check", check}})->answer.value(), true);
    const auto entries = app.journal.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], "update.center");
    EXPECT_TRUE(entries[1].starts_with("update.emit:update-offer={\"status\":\"available\""))
        << entries[1];
    EXPECT_EQ(entries[2], "update.show");
    EXPECT_EQ(entries[3], "update.focus");

    EXPECT_EQ(call(router, "cmd_dismiss_update", {})->answer.value(), nullptr);
    EXPECT_EQ(app.journal.entries().back(), "update.hide");
    EXPECT_TRUE(call(router, "cmd_show_update_window", {{"check", {{"status", 1}}}})
                    ->answer.error()
                    .starts_with("invalid args `check` for command `cmd_show_update_window`: "));
}

TEST_F(RouterTest, QuitEndsTheProcessWithStatusZero) {
    EXPECT_EQ(call(router, "cmd_quit", {})->answer.value(), nullptr);
    EXPECT_EQ(app.journal.entries(), std::vector<std::string>{"exit:0"});
}

TEST_F(RouterTest, StatusAnswersTheTrackerRecord) {
    const auto status = call(router, "cmd_status", {})->answer.value();
    EXPECT_TRUE(status.is_object());
    EXPECT_EQ(status.value("running", true), false);
}

TEST_F(RouterTest, ConcurrentCallsOfOneCommandBothComplete) {
    // Two bodies that each wait for the other can only finish when they run at the same time.
    std::atomic<int> arrived{0};
    const Command rendezvous{"cmd_wait", [&](const CommandArgs&) -> Result<Json> {
                                 ++arrived;
                                 while (arrived.load() < 2)
                                     std::this_thread::yield();
                                 return Json(true);
                             }};
    CommandRouter two({rendezvous}, {pool, network});
    std::promise<void> first, second;
    two.dispatch("cmd_wait", {}, [&](CommandAnswer) { first.set_value(); });
    two.dispatch("cmd_wait", {}, [&](CommandAnswer) { second.set_value(); });
    EXPECT_EQ(first.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Ten commands stuck on a silent server neither delay a local command nor each other, and
// past the network lane's limit a command is refused at once instead of queued.
TEST_F(RouterTest, LocalCommandsNeverWaitBehindNetworkCommands) {
    std::latch release(1);
    std::atomic<int> waiting{0};
    const Command slow{"cmd_slow", [&](const CommandArgs&) -> Result<Json> {
                           ++waiting;
                           release.wait();
                           return Json("late");
                       }};
    const Command quick{"cmd_quick", [](const CommandArgs&) -> Result<Json> { return Json(1); },
                        Lane::local};
    WorkerPool small_network{12};
    CommandRouter lanes({slow, quick}, {pool, small_network});
    std::vector<std::promise<CommandAnswer>> slow_answers(13);
    for (auto& answer : slow_answers)
        lanes.dispatch("cmd_slow", {}, [&answer](CommandAnswer a) { answer.set_value(a); });
    std::promise<CommandAnswer> quick_answer;
    lanes.dispatch("cmd_quick", {}, [&](CommandAnswer a) { quick_answer.set_value(a); });

    auto quick_future = quick_answer.get_future();
    ASSERT_EQ(quick_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(quick_future.get(), CommandAnswer(Json(1)));
    for (int i = 0; i < 100 && waiting.load() < 12; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waiting.load(), 12);  // all running at once, none queued
    auto refused = slow_answers[12].get_future();
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(refused.get(), CommandAnswer(std::unexpected(too_many_commands_text("cmd_slow"))));

    release.count_down();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(slow_answers[i].get_future().get(), CommandAnswer(Json("late")));
}

TEST(CommandLanes, QuickLocalCommandsAreLocalAndEverythingThatWaitsIsNot) {
    testing::FakeAppHandle app;
    AppState state{std::make_shared<Tracker>(open_local_buffer(std::nullopt))};
    testing::FakeSecretBackend secrets;
    const SettingsStore settings = SettingsStore::in_config_dir();
    testing::ManualClock clock;
    Uploader uploader{state.tracker->sync_targets(),
                      BackgroundSyncDeps(SyncDeps(nullptr, nullptr, clock), {})};
    std::map<std::string_view, Lane> lanes;
    for (const auto& command : command_table({.app = app,
                               .state = state,
                               .tracker = TrackerServices(clock, uploader),
                               .settings = settings,
                               .secrets = secrets,
                               .env = testing::env_of({}),
                               .rebuild_tray_menu = {}}))
        lanes[command.name] = command.lane;
    for (const auto* name : {"cmd_status", "cmd_get_settings", "cmd_save_settings", "cmd_app_info",
                             "cmd_log_frontend", "cmd_pending_update"})
        EXPECT_EQ(lanes.at(name), Lane::local) << name;
    for (const auto* name :
         {"cmd_list_projects", "cmd_list_tasks", "cmd_account_info", "cmd_check_update",
          "cmd_download_update", "cmd_set_token", "cmd_has_token", "cmd_import_connection_code",
          "cmd_start", "cmd_stop"})
        EXPECT_EQ(lanes.at(name), Lane::network) << name;
}

TEST_F(RouterTest, ThrowingBodyAnswersAndIsRecorded) {
    const Command broken{"cmd_broken",
                         [](const CommandArgs&) -> Result<Json> { return Json::parse("{"); }};
    const auto answer = run_command(broken, Json::object(),
                                    [this](std::string_view line) { panics.emplace_back(line); });
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("command cmd_broken failed: ")) << answer.error();
    ASSERT_EQ(panics.size(), 1u);
    EXPECT_TRUE(panics[0].starts_with("PANIC at <unknown location>: ")) << panics[0];
}

TEST(LogFrontend, MessageIsCutAtCharactersAndKeptOnOneLine) {
    const std::string ascii(1000, 'x');
    std::string long_text;
    for (int i = 0; i < 1000; ++i)
        long_text += "é";  // two bytes each: the cut counts characters, not bytes
    const struct {
        std::string message;
        std::string written;
    } cases[] = {
        {"a\r\nb", "a /  / b"},
        {"\n", " / "},
        {"plain", "plain"},
        {ascii, std::string(800, 'x')},
        {long_text, long_text.substr(0, 1600)},
        {std::string(799, 'y') + "\n", std::string(799, 'y') + " / "},
        {std::string(800, 'y') + "\n", std::string(800, 'y')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_frontend_message(c.message), c.written);
}

TEST(LogFrontend, AppendsOneLinePerCallToFrontendLog) {
    testing::TempDir home;
    const auto env = testing::env_of({{"HOME", home.path().string()}});
    const auto log_dir = home / ".local/share/logs";
    EXPECT_EQ(cmd_log_frontend("info", "boot: ui mounted", env), nullptr);
    EXPECT_EQ(cmd_log_frontend("whatever", "x\ry", env), nullptr);
    const std::string text = read_file(log_dir / "frontend.log");
    std::istringstream lines(text);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_TRUE(first.ends_with(" [info] boot: ui mounted")) << first;
    EXPECT_TRUE(second.ends_with(" [whatever] x / y")) << second;
    EXPECT_GT(std::stoll(first), 1'700'000'000);
    // Beside desktop-agent, not inside it.
    EXPECT_FALSE(std::filesystem::exists(home / ".local/share/desktop-agent/logs"));
    // It may carry window titles: the user's alone.
    EXPECT_EQ(std::filesystem::status(log_dir / "frontend.log").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LogFrontend, UnwritableLogDirectoryStillAnswersNull) {
    testing::TempDir home;
    // A file where the data home should be: no directory can be made below it, root or not.
    std::filesystem::create_directories(home / ".local");
    std::ofstream(home / ".local/share") << "in the way";
    EXPECT_EQ(cmd_log_frontend("error", "lost", testing::env_of({{"HOME", home.path().string()}})),
              nullptr);
    EXPECT_FALSE(std::filesystem::exists(home / ".local/share/logs/frontend.log"));
    // No home at all.
    EXPECT_EQ(cmd_log_frontend("error", "lost", testing::env_of({})), nullptr);
}

}  // namespace
}  // namespace quorvin
