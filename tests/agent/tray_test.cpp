#include "agent/tray.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "agent/fakes.hpp"
#include "agent/notifications.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

using Labels = std::vector<std::string>;

void write_language(const SettingsStore& store, const std::string& language) {
    auto settings = default_settings();
    settings.language = language;
    ASSERT_TRUE(store.save(settings));
}

TEST(TrayTexts, MenuLabelsPerLanguageWithFrenchFallback) {
    const struct {
        const char* language;
        Labels labels;
    } cases[] = {
        {"fr", {"Ouvrir Quorvin", "Démarrer le suivi", "Arrêter le suivi", "Quitter Quorvin"}},
        {"en", {"Open Quorvin", "Start tracking", "Stop tracking", "Quit Quorvin"}},
        {"ja", {"Quorvin を開く", "記録を開始", "記録を停止", "Quorvin を終了"}},
        {"ko", {"Quorvin 열기", "추적 시작", "추적 중지", "Quorvin 종료"}},
        {"de", {"Ouvrir Quorvin", "Démarrer le suivi", "Arrêter le suivi", "Quitter Quorvin"}},
    };
    for (const auto& c : cases) {
        Labels labels;
        std::vector<std::string_view> ids;
        for (const auto& item : tray_menu_items(c.language)) {
            labels.emplace_back(item.label);
            ids.push_back(item.id);
        }
        EXPECT_EQ(labels, c.labels) << c.language;
        EXPECT_EQ(ids, (std::vector<std::string_view>{"show", "start", "stop", "quit"}));
    }
}

TEST(TrayTexts, NotificationsPerLanguage) {
    const auto ja = tracking_notification_text("ja", true);
    EXPECT_EQ(ja.title, "タスクを開始しました");
    EXPECT_EQ(ja.body, "Quorvin でタスクの記録を開始しました。");
    EXPECT_EQ(tracking_notification_text("ko", false).title, "작업 중지됨");
    EXPECT_EQ(tracking_notification_text("en", false).body,
              "Task tracking has stopped in Quorvin.");
    EXPECT_EQ(tracking_notification_text("xx", true).title, "Tâche démarrée");
}

class TrayTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    const SettingsStore store{dir / "settings.json"};
    testing::FakeAppHandle app;
    testing::FakeTrayHost host;
    WorkerPool pool{2};
    std::atomic<int> starts{0}, stops{0}, final_stops{0};
    Tray tray{host, app, pool,
              TrayActions{[this] {
                              ++starts;
                              app.journal.add("tracker.start");
                          },
                          [this] {
                              ++stops;
                              app.journal.add("tracker.stop");
                          },
                          [this] {
                              ++final_stops;
                              app.journal.add("tracker.stop_before_exit");
                          }},
              [this] { return interface_language(store); }};
};

TEST_F(TrayTest, BuiltInTheStoredLanguageAndRebuiltAfterAChange) {
    write_language(store, "ja");
    ASSERT_EQ(tray.build().value(), TrayOutcome::ready);
    EXPECT_EQ(host.labels,
              (Labels{"Quorvin を開く", "記録を開始", "記録を停止", "Quorvin を終了"}));
    write_language(store, "en");
    tray.rebuild_menu();
    EXPECT_EQ(host.labels,
              (Labels{"Open Quorvin", "Start tracking", "Stop tracking", "Quit Quorvin"}));
    // An unreadable settings file means French.
    std::ofstream(dir / "settings.json") << "garbage";
    tray.rebuild_menu();
    EXPECT_EQ(host.labels.front(), "Ouvrir Quorvin");
}

TEST_F(TrayTest, NoIconOrFailureLeavesNoTrayToRebuild) {
    host.icon = false;
    EXPECT_EQ(tray.build().value(), TrayOutcome::no_icon);
    tray.rebuild_menu();
    EXPECT_EQ(host.menus_set, 0);
    host.icon = true;
    host.create_error = "no tray host";
    EXPECT_EQ(tray.build().error().message(), "no tray host");
    tray.rebuild_menu();
    EXPECT_EQ(host.menus_set, 0);
}

TEST_F(TrayTest, WithoutATrayHostTheIconWaitsForOneAndTheBuildFails) {
    host.host = false;
    write_language(store, "en");
    const auto built = tray.build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(),
              "no tray host on the desktop yet; the icon shows when one starts");
    // The icon exists and follows the language, ready for the host that comes later.
    EXPECT_TRUE(host.created);
    write_language(store, "ko");
    tray.rebuild_menu();
    EXPECT_EQ(host.labels.front(), "Quorvin 열기");
    host.handler("show");
    EXPECT_EQ(app.journal.entries(), (std::vector<std::string>{"main.show", "main.focus"}));
}

TEST_F(TrayTest, OpenShowsAndFocusesTheMainWindow) {
    ASSERT_TRUE(tray.build());
    host.handler("show");
    EXPECT_EQ(app.journal.entries(), (std::vector<std::string>{"main.show", "main.focus"}));
    app.has_main = false;
    host.handler("show");
    host.handler("unknown-item");
    EXPECT_EQ(app.journal.entries().size(), 2u);
}

TEST_F(TrayTest, StartAndStopRunOnWorkersThenAskThePageToRefresh) {
    ASSERT_TRUE(tray.build());
    host.handler("start");
    ASSERT_TRUE(app.journal.wait_for("emit:tracker-status-changed=null"));
    host.handler("stop");
    ASSERT_TRUE(app.journal.wait_for("emit:tracker-status-changed=null", 2));
    const auto entries = app.journal.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], "tracker.start");
    EXPECT_EQ(entries[1], "emit:tracker-status-changed=null");
    EXPECT_EQ(entries[3], "emit:tracker-status-changed=null");
}

TEST_F(TrayTest, QuitStopsTrackingThenExitsZeroWithoutAnEvent) {
    ASSERT_TRUE(tray.build());
    host.handler("quit");
    ASSERT_TRUE(app.journal.wait_for("exit:0"));
    EXPECT_EQ(app.journal.entries(),
              (std::vector<std::string>{"tracker.stop_before_exit", "exit:0"}));
    EXPECT_EQ(stops, 0);
}

TEST(Notifications, TrackingChangeInTheStoredLanguage) {
    testing::TempDir dir;
    const SettingsStore store(dir / "settings.json");
    auto recorder = std::make_shared<testing::RecordingNotifier>();
    Notifications(nullptr, store).tracking_changed(true);  // no service: dropped
    const Notifications notifications(recorder, store);
    notifications.tracking_changed(true);
    write_language(store, "ko");
    notifications.tracking_changed(false);
    write_language(store, "de");
    notifications.screenshots_synced(3);
    notifications.tracking_changed(true);
    using Shown = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(recorder->shown(),
              (Shown{{"Tâche démarrée", "Le suivi de la tâche a commencé dans Quorvin."},
                     {"작업 중지됨", "Quorvin에서 작업 추적을 중지했습니다."},
                     {"Screenshot saved", "3 screenshots synced with Quorvin."},
                     {"Tâche démarrée", "Le suivi de la tâche a commencé dans Quorvin."}}));
}

}  // namespace
}  // namespace quorvin
