#include "agent/tray.hpp"

#include "core/log.hpp"

namespace quorvin {
namespace {

struct TrayLabels {
    std::string_view language;
    std::string_view show, start, stop, quit;
};

// The first row is the fallback.
constexpr TrayLabels tray_labels[] = {
    {"fr", "Ouvrir Quorvin", "Démarrer le suivi", "Arrêter le suivi", "Quitter Quorvin"},
    {"en", "Open Quorvin", "Start tracking", "Stop tracking", "Quit Quorvin"},
    {"ja", "Quorvin を開く", "記録を開始", "記録を停止", "Quorvin を終了"},
    {"ko", "Quorvin 열기", "추적 시작", "추적 중지", "Quorvin 종료"},
};

}  // namespace

std::vector<TrayItem> tray_menu_items(std::string_view language) {
    const TrayLabels* labels = &tray_labels[0];
    for (const auto& row : tray_labels) {
        if (row.language == language)
            labels = &row;
    }
    return {{"show", labels->show},
            {"start", labels->start},
            {"stop", labels->stop},
            {"quit", labels->quit}};
}

Tray::Tray(TrayHost& host, AppHandle& app, WorkerPool& pool, TrayActions actions,
           std::function<std::string()> language)
    : host_(host),
      app_(app),
      pool_(pool),
      actions_(std::move(actions)),
      language_(std::move(language)) {}

Result<TrayOutcome> Tray::build() {
    if (!host_.has_icon())
        return TrayOutcome::no_icon;
    auto created = host_.create(tray_menu_items(language_()),
                                [this](std::string_view id) { on_menu_item(id); });
    if (!created)
        return std::unexpected(std::move(created.error()));
    if (!host_.host_present())
        return fail("no tray host on the desktop yet; the icon shows when one starts");
    return TrayOutcome::ready;
}

void Tray::rebuild_menu() {
    if (!host_.exists())
        return;
    if (auto replaced = host_.set_menu(tray_menu_items(language_())); !replaced)
        log::get().debug("tray menu not replaced: {}", replaced.error().message());
}

void Tray::on_menu_item(std::string_view id) {
    const auto run_then_refresh = [this](const std::function<void()>& action) {
        pool_.spawn([this, action] {
            if (action)
                action();
            // The page refreshes its status either way; a failed start is not shown here.
            (void)app_.emit("tracker-status-changed", nullptr);
        });
    };
    if (id == "show") {
        show_and_focus(app_, "main");
    } else if (id == "start") {
        run_then_refresh(actions_.start);
    } else if (id == "stop") {
        run_then_refresh(actions_.stop);
    } else if (id == "quit") {
        pool_.spawn([this] {
            if (actions_.stop_before_exit)
                actions_.stop_before_exit();
            app_.exit(0);
        });
    }
}

}  // namespace quorvin
