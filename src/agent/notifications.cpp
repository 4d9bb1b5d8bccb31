#include "agent/notifications.hpp"

#include "screenshot/notification.hpp"
#include "settings/settings.hpp"

namespace quorvin {
namespace {

struct TrackingTexts {
    std::string_view language;
    NotificationText started;
    NotificationText stopped;
};

// The first row is the fallback.
constexpr TrackingTexts tracking_texts[] = {
    {"fr",
     {"Tâche démarrée", "Le suivi de la tâche a commencé dans Quorvin."},
     {"Tâche arrêtée", "Le suivi de la tâche est arrêté dans Quorvin."}},
    {"en",
     {"Task started", "Task tracking has started in Quorvin."},
     {"Task stopped", "Task tracking has stopped in Quorvin."}},
    {"ja",
     {"タスクを開始しました", "Quorvin でタスクの記録を開始しました。"},
     {"タスクを停止しました", "Quorvin でタスクの記録を停止しました。"}},
    {"ko",
     {"작업 시작됨", "Quorvin에서 작업 추적을 시작했습니다."},
     {"작업 중지됨", "Quorvin에서 작업 추적을 중지했습니다."}},
};

}  // namespace

NotificationText tracking_notification_text(std::string_view language, bool running) {
    const TrackingTexts* texts = &tracking_texts[0];
    for (const auto& row : tracking_texts) {
        if (row.language == language)
            texts = &row;
    }
    return running ? texts->started : texts->stopped;
}

std::string interface_language(const SettingsStore& store) {
    const auto settings = store.load();
    return settings ? normalize_language(settings->language) : std::string("fr");
}

void Notifications::tracking_changed(bool running) const {
    if (!notifier_)
        return;
    const auto text = tracking_notification_text(interface_language(settings_), running);
    notifier_->notify(text.title, text.body);
}

void Notifications::screenshots_synced(std::uint32_t count) const {
    if (!notifier_)
        return;
    const auto text = screenshot::screenshot_notification(count);
    notifier_->notify(text.title, text.body);
}

}  // namespace quorvin
