// The main window as a user meets it in the real webview: the first launch, pairing from the
// settings tab, the tasks panel, the language switch, sync trouble while tracking and a back end
// that fails at start. Screenshots: <build>/e2e-screenshots/frontend-*/.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "e2e/agent_harness.hpp"
#include "e2e/page.hpp"
#include "e2e/x_windows.hpp"
#include "support/devserver.hpp"
#include "token_store/token_store.hpp"

namespace quorvin::e2e {
namespace {

using namespace std::chrono_literals;

// The demo seed's project and tasks (tools/devserver/state.cpp).
constexpr std::string_view website_project = "a1000000-0000-4000-8000-000000000001";
constexpr std::string_view wireframes_task = "t1000000-0000-4000-8000-000000000001";
constexpr std::string_view style_guide_task = "t1000000-0000-4000-8000-000000000002";

// Empties a text field with the keyboard (select all, delete), so the page sees the input.
void erase(AgentHarness& agent, const Json& field) {
    agent.driver().send_keys(field, "\uE009a\uE000\uE003");
}

// Picks the option showing `label` in the select with test id `select`, by a click as a user.
void choose(AgentHarness& agent, std::string_view select, std::string_view label) {
    const std::string css = by_id(select) + " option";
    ASSERT_TRUE(agent.wait_until(
        fmt::format("return [...document.querySelectorAll({})].some((o) => o.textContent === {});",
                    Json(css).dump(), Json(label).dump())))
        << label;
    const Json value = agent.driver().execute(
        "return [...document.querySelectorAll(arguments[0])]"
        ".find((o) => o.textContent === arguments[1]).value;",
        Json::array({css, label}));
    agent.driver().click(agent.driver().find(fmt::format("{}[value={}]", css, value.dump())));
}

// Picks a project of the demo seed and waits for its task field: the field comes in above the
// start button and the tasks toggle when the project's tasks arrive, and a click aimed before
// that lands where the control was.
void choose_project(AgentHarness& agent, std::string_view label) {
    choose(agent, "project-select", label);
    ASSERT_TRUE(wait_present(agent, by_id("task-select"))) << label;
}

// What the page lists under a selector: the trimmed text of each match.
std::vector<std::string> texts(AgentHarness& agent, std::string_view css) {
    return agent.driver()
        .execute(
            "return [...document.querySelectorAll(arguments[0])]"
            ".map((e) => e.textContent.trim());",
            Json::array({css}))
        .get<std::vector<std::string>>();
}

// Waits until the task rows read `names`, in this order.
std::vector<std::string> wait_task_names(AgentHarness& agent,
                                         const std::vector<std::string>& names) {
    const std::string css = by_id("task-row") + " .task-name";
    agent.wait_until(
        fmt::format("return JSON.stringify([...document.querySelectorAll({})]"
                    ".map((e) => e.textContent)) === {};",
                    Json(css).dump(), Json(Json(names).dump()).dump()));
    return texts(agent, css);
}

// Polls the dev server until `done` holds for its stored time entries; answers the last ones.
Json wait_entries(testing::DevServerProcess& server, const std::function<bool(const Json&)>& done,
                  std::chrono::milliseconds timeout = 30s) {
    Json entries;
    eventually(
        [&] {
            entries = server.state().at("timeEntries");
            return done(entries);
        },
        timeout, 200ms);
    return entries;
}

TEST(E2eFrontend, FirstLaunchWithoutPairingShowsTheSetupCard) {
    ASSERT_TRUE(delete_token(*make_secret_service_backend()).has_value());
    AgentHarness agent("frontend-first-launch");
    ASSERT_TRUE(agent.wait_for_page());
    ASSERT_TRUE(wait_present(agent, by_id("setup-card")));
    agent.screenshot("setup-card");

    EXPECT_EQ(text_at(agent, "#setup-title"), "Terminer la connexion de cet agent");
    // API address always ticked; workspace and token not set yet.
    const std::vector<std::tuple<std::string, std::string, std::string>> checklist = {
        {"setup-api", "✓", "http://localhost:8080/api"},
        {"setup-workspace", "•", "— pas encore renseigné"},
        {"setup-token", "•", "— pas encore renseigné"},
    };
    for (const auto& [id, mark, value] : checklist) {
        EXPECT_EQ(text_at(agent, by_id(id) + " .check-mark"), mark) << id;
        EXPECT_EQ(text_at(agent, by_id(id) + " .check-value"), value) << id;
    }
    EXPECT_EQ(text_at(agent, by_id("status-title")), "Arrêté");
    EXPECT_EQ(text_at(agent, by_id("today-total")), "—");
    // Nothing can be started: no project, and none can be loaded without a workspace.
    EXPECT_EQ(agent.driver().execute(fmt::format("return document.querySelector('{}').disabled;",
                                                 by_id("start-button"))),
              true);

    click(agent, by_id("setup-open-settings"));
    ASSERT_TRUE(wait_present(agent, by_id("settings-tab")));
    EXPECT_EQ(text_at(agent, by_id("token-status") + " .warn-text"), "⚠ Aucun jeton configuré");
    agent.screenshot("settings-opened");
}

TEST(E2eFrontend, PairingFromTheSettingsTabShowsTheWorkspaceAndItsProjects) {
    testing::DevServerProcess server;
    server.start();
    ASSERT_TRUE(delete_token(*make_secret_service_backend()).has_value());
    AgentHarness agent("frontend-pairing");
    ASSERT_TRUE(agent.wait_for_page());
    record_toasts(agent);
    click(agent, by_id("tab-settings"));
    ASSERT_TRUE(wait_present(agent, by_id("settings-tab")));
    const auto import_enabled = [&] {
        return agent.wait_until(
            fmt::format("return !document.querySelector('{}').disabled;", by_id("import-code")),
            2s);
    };
    const Json area = agent.driver().find(by_id("connection-code"));
    agent.driver().send_keys(area, "   ");
    EXPECT_FALSE(import_enabled()) << "a blank code cannot be imported";

    // A code cut short: the pairing's own message, and the pasted text stays for a fix.
    Json partial = server.connection_code();
    partial.erase("token");
    erase(agent, area);
    agent.driver().send_keys(area, partial.dump());
    click(agent, by_id("import-code"));
    EXPECT_TRUE(toast_shown(agent, "err",
                            "The code is missing `token`. Copy the whole code from Quorvin Web."));
    EXPECT_EQ(agent.driver().execute(fmt::format("return document.querySelector('{}').value;",
                                                 by_id("connection-code"))),
              partial.dump());

    erase(agent, area);
    agent.driver().send_keys(area, server.connection_code().dump());
    ASSERT_TRUE(import_enabled());
    click(agent, by_id("import-code"));
    EXPECT_TRUE(toast_shown(agent, "ok", "Connexion de l'agent importée"));
    EXPECT_EQ(wait_text(agent, by_id("token-status") + " .ok-text",
                        "✓ Jeton conservé dans le trousseau du système"),
              "✓ Jeton conservé dans le trousseau du système");
    const auto field = [&](std::string_view id) {
        return agent.driver().execute(
            fmt::format("return document.querySelector('{}').value;", by_id(id)));
    };
    EXPECT_EQ(field("connection-code"), "");
    EXPECT_EQ(field("api-base-url"), server.base_url());
    EXPECT_EQ(field("workspace-id"), server.workspace_id());
    agent.screenshot("imported");

    click(agent, by_id("tab-tracker"));
    ASSERT_TRUE(wait_absent(agent, by_id("setup-card")));
    EXPECT_EQ(wait_text(agent, by_id("org-line") + " .org-name", "Demo Organization"),
              "Demo Organization");
    EXPECT_EQ(text_at(agent, by_id("org-line") + " .org-sub"), "Demo Workspace");
    const std::string options = by_id("project-select") + " option";
    ASSERT_TRUE(agent.wait_until(
        fmt::format("return document.querySelectorAll({}).length === 4;", Json(options).dump())));
    EXPECT_EQ(texts(agent, options), (std::vector<std::string>{"Sans projet", "Website redesign",
                                                               "Mobile app", "Legacy archive"}));
    EXPECT_EQ(text_at(agent, by_id("projects-line")),
              "Sélectionnez un projet avant de démarrer le suivi.");
    agent.screenshot("paired");

    // The lists came from the paired workspace with the stored token.
    const Json reads = server.received("/api/projects");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().at("headers").value("x-workspace-id", ""), server.workspace_id());
    EXPECT_EQ(reads.back().at("headers").value("authorization", ""), "Bearer " + server.token());
}

TEST(E2eFrontend, TasksPanelSearchFilterCreateAndSwitchWhileTracking) {
    testing::DevServerProcess server;
    server.start();
    XWindows x;
    x.set_active(x.create_window("notes.txt — Editor", "editor"));
    AgentHarness agent("frontend-tasks", {}, paired_with(server));
    ASSERT_TRUE(agent.wait_for_page());
    record_toasts(agent);

    choose_project(agent, "Website redesign");
    click(agent, by_id("panel-toggle"));
    // What the page shows when the panel does not come: the toggle's state and what lies under
    // its centre (the click lands there).
    ASSERT_TRUE(wait_present(agent, by_id("tasks-panel")))
        << agent.driver()
               .execute(R"js(const b = document.querySelector('[data-testid="panel-toggle"]');
                   const r = b.getBoundingClientRect();
                   const under = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
                   return {expanded: b.getAttribute('aria-expanded'), box: [r.x, r.y, r.width, r.height],
                           under: under ? under.outerHTML.slice(0, 200) : null,
                           size: [window.innerWidth, window.innerHeight]};)js")
               .dump();
    // Grouped by status (to do first), then by name.
    EXPECT_EQ(wait_task_names(agent, {"Style guide", "Wireframes"}),
              (std::vector<std::string>{"Style guide", "Wireframes"}));
    EXPECT_TRUE(agent.wait_until("return window.innerWidth >= 880 && window.innerHeight >= 700;"))
        << agent.driver().execute("return [window.innerWidth, window.innerHeight];").dump();
    agent.screenshot("panel-open");

    // Search and filters narrow the list; nothing left reads as no match.
    const Json search = agent.driver().find(by_id("task-search"));
    agent.driver().send_keys(search, "WIRE");
    EXPECT_EQ(wait_task_names(agent, {"Wireframes"}), (std::vector<std::string>{"Wireframes"}));
    erase(agent, search);
    click(agent, by_id("filter-todo"));
    EXPECT_EQ(wait_task_names(agent, {"Style guide"}), (std::vector<std::string>{"Style guide"}));
    click(agent, by_id("filter-done"));
    EXPECT_EQ(
        wait_text(agent, by_id("tasks-empty"), "Aucune tâche ne correspond à cette recherche."),
        "Aucune tâche ne correspond à cette recherche.");
    click(agent, by_id("filter-all"));
    EXPECT_EQ(wait_task_names(agent, {"Style guide", "Wireframes"}).size(), 2u);

    // A nameless task is refused in the form, without a request.
    click(agent, by_id("new-task-button"));
    click(agent, by_id("new-task-submit"));
    EXPECT_EQ(wait_text(agent, by_id("new-task-error"), "Donnez un nom à la tâche."),
              "Donnez un nom à la tâche.");
    const Json task_requests = server.received("/api/projects/*/tasks");
    ASSERT_FALSE(task_requests.empty());
    for (const auto& request : task_requests)
        EXPECT_EQ(request.value("method", ""), "GET");

    agent.driver().send_keys(agent.driver().find(by_id("new-task-name")), "Étude de marché");
    agent.driver().send_keys(agent.driver().find(by_id("new-task-description")),
                             "Concurrents et prix");
    choose(agent, "new-task-status", "En cours");
    click(agent, by_id("new-task-submit"));
    EXPECT_TRUE(toast_shown(agent, "ok", "Tâche créée"));
    ASSERT_TRUE(wait_absent(agent, by_id("new-task-form")));
    EXPECT_EQ(wait_task_names(agent, {"Style guide", "Étude de marché", "Wireframes"}),
              (std::vector<std::string>{"Style guide", "Étude de marché", "Wireframes"}));
    // Not tracking: the new task becomes the selected one.
    EXPECT_EQ(wait_text(agent, by_id("task-row") + ".task--selected .task-name", "Étude de marché"),
              "Étude de marché");
    // What the agent asked the server for.
    Json created;
    for (const auto& request : server.received("/api/projects/*/tasks")) {
        if (request.value("method", "") == "POST")
            created = request;
    }
    ASSERT_TRUE(created.is_object());
    EXPECT_EQ(created.value("path", ""), fmt::format("/api/projects/{}/tasks", website_project));
    EXPECT_EQ(Json::parse(created.value("body", "{}")),
              Json::parse(R"({"name": "Étude de marché", "status": "in_progress",
                              "description": "Concurrents et prix"})"));

    // Accents and case do not matter to the search.
    agent.driver().send_keys(search, "etude");
    EXPECT_EQ(wait_task_names(agent, {"Étude de marché"}),
              (std::vector<std::string>{"Étude de marché"}));
    erase(agent, search);
    agent.screenshot("task-created");

    const auto row = [](std::string_view task) {
        return fmt::format("{}[data-task-id=\"{}\"]", by_id("task-row"), task);
    };
    click(agent, row(style_guide_task) + " " + by_id("task-select-row"));
    EXPECT_TRUE(toast_shown(agent, "ok", "Tâche sélectionnée"));
    ASSERT_TRUE(
        agent.wait_until(fmt::format("return window.quorvin.invoke('cmd_get_settings').then("
                                     "(s) => s.default_task_id === {});",
                                     Json(style_guide_task).dump())));

    click(agent, by_id("start-button"));
    EXPECT_TRUE(toast_shown(agent, "ok", "Suivi démarré"));
    ASSERT_TRUE(wait_present(agent, row(style_guide_task) + " " + by_id("task-running")));
    EXPECT_EQ(text_at(agent, by_id("assignment-line")), "Website redesign · Style guide");
    ASSERT_TRUE(wait_until_kept(agent.wait_for_sample("notes.txt — Editor")));

    // Another task while tracking asks first; Cancel leaves the run alone.
    const std::string wireframes = row(wireframes_task) + " " + by_id("task-select-row");
    click(agent, wireframes);
    ASSERT_TRUE(wait_present(agent, row(wireframes_task) + " " + by_id("switch-dialog")));
    EXPECT_EQ(text_at(agent, "#switch-title"), "Basculer sur cette tâche ?");
    agent.screenshot("switch-question");
    click(agent, by_id("switch-cancel"));
    ASSERT_TRUE(wait_absent(agent, by_id("switch-dialog")));
    EXPECT_TRUE(server.state().at("timeEntries").empty());
    EXPECT_EQ(agent.invoke("cmd_status").value.value("running", false), true);

    // Confirmed: the run so far is filed under the first task, a new one runs on the second.
    click(agent, wireframes);
    click(agent, by_id("switch-confirm"));
    EXPECT_TRUE(toast_shown(agent, "ok", "Basculé sur cette tâche"));
    // The new run samples the same window: its first sample is the next one.
    const auto restarted = agent.wait_for_next_sample();
    Json entries = wait_entries(server, [](const Json& e) { return e.size() == 1; });
    ASSERT_EQ(entries.size(), 1u) << entries.dump();
    EXPECT_EQ(entries[0].value("taskId", ""), style_guide_task) << entries.dump();
    ASSERT_TRUE(wait_present(agent, row(wireframes_task) + " " + by_id("task-running")));
    EXPECT_EQ(wait_text(agent, by_id("assignment-line"), "Website redesign · Wireframes"),
              "Website redesign · Wireframes");
    EXPECT_EQ(agent.invoke("cmd_status").value.value("running", false), true);
    agent.screenshot("switched");

    ASSERT_TRUE(wait_until_kept(restarted));
    click(agent, by_id("stop-button"));
    EXPECT_TRUE(toast_shown(agent, "ok", "Suivi arrêté"));
    entries = wait_entries(server, [](const Json& e) { return e.size() == 2; });
    ASSERT_EQ(entries.size(), 2u) << entries.dump();
    EXPECT_EQ(entries[1].value("taskId", ""), wireframes_task) << entries.dump();
    EXPECT_EQ(entries[1].value("projectId", ""), website_project) << entries.dump();
    // The task's description came with it.
    EXPECT_EQ(entries[1].value("description", ""), "Home and pricing pages") << entries.dump();
}

// A few texts of each tab in one language, the start-at-login switch among them.
struct Texts {
    std::string language, tab_tracker, tab_settings, autostart, autostart_hint, setup_title,
        pair_intro, capture_off;
};

TEST(E2eFrontend, ChosenLanguageChangesEveryTextAtOnceAndIsKept) {
    ASSERT_TRUE(delete_token(*make_secret_service_backend()).has_value());
    AgentHarness agent("frontend-language");
    ASSERT_TRUE(agent.wait_for_page());
    const std::vector<Texts> languages = {
        {"fr", "Suivi", "Paramètres", "Lancer Quorvin à l'ouverture de session",
         "Quorvin s'ouvre dans la zone de notification à l'ouverture de votre session. Le suivi "
         "ne démarre pas tant que vous ne le lancez pas.",
         "Terminer la connexion de cet agent",
         "Il n'y a pas d'écran de connexion : appairez l'agent avec un code de connexion. Dans "
         "Quorvin Web, ouvrez Intégrations > Agent Desktop, copiez le code, puis collez-le dans "
         "les Paramètres — il renseigne les trois valeurs d'un coup. Les trois champs peuvent "
         "aussi être remplis à la main.",
         "La capture d'écran est désactivée par défaut et ne s'active que si un administrateur de "
         "l'espace de travail l'autorise."},
        {"en", "Tracker", "Settings", "Start Quorvin when I log in",
         "Quorvin opens in the system tray when you log in to your desktop. Tracking does not "
         "start until you start it.",
         "Finish connecting this agent",
         "There is no sign-in screen: pair the agent with a connection code. In Quorvin Web open "
         "Integrations > Desktop Agent, copy the code, then paste it into Settings — it fills all "
         "three values in at once. The three fields can still be filled by hand if you prefer.",
         "Screen capture is off by default and only turns on if a workspace admin enables it."},
        {"ko", "추적", "설정", "로그인할 때 Quorvin 실행",
         "데스크톱에 로그인하면 Quorvin이 알림 영역에서 실행됩니다. 추적은 직접 시작하기 "
         "전까지 시작되지 않습니다.",
         "이 에이전트의 연결 마치기",
         "로그인 화면은 없습니다. 연결 코드로 에이전트를 연결하세요. Quorvin 웹에서 통합 > "
         "데스크톱 에이전트를 열어 코드를 복사한 뒤 설정에 붙여넣으면 세 값이 한 번에 입력됩니다. "
         "원한다면 세 항목을 직접 입력할 수도 있습니다.",
         "화면 캡처는 기본적으로 꺼져 있으며, 워크스페이스 관리자가 허용한 경우에만 켜집니다."},
        {"ja", "トラッカー", "設定", "ログイン時に Quorvin を起動する",
         "デスクトップにログインすると、Quorvin が通知領域で起動します。記録はご自身で開始する"
         "まで始まりません。",
         "このエージェントの接続を完了する",
         "サインイン画面はありません。接続コードでエージェントを連携します。Quorvin Web で「連携 > "
         "デスクトップエージェント」を開いてコードをコピーし、設定に貼り付けると 3 "
         "つの値が一度に入力されます。3 つの項目を手入力することもできます。",
         "画面キャプチャは既定でオフで、ワークスペースの管理者が許可した場合にのみ有効になりま"
         "す。"},
    };
    // Every listed text of a tab at the same moment: one expression reads them all.
    const auto read_all = [](const std::vector<std::string>& selectors) {
        return fmt::format(
            "JSON.stringify({}.map((s) => document.querySelector(s)?.textContent"
            ".trim()))",
            Json(selectors).dump());
    };
    const std::string on_settings =
        read_all({by_id("tab-tracker"), by_id("tab-settings"),
                  by_id("autostart-checkbox") + " + span", by_id("autostart-hint")});
    const std::string on_tracker =
        read_all({by_id("tab-tracker"), by_id("tab-settings"), "#setup-title",
                  by_id("setup-card") + " > p.hint:nth-of-type(2)",
                  by_id("setup-card") + " > p.hint:nth-of-type(3)"});
    const auto reads = [&](const std::string& expression, const std::vector<std::string>& texts) {
        return agent.wait_until(
            fmt::format("return {} === {};", expression, Json(Json(texts).dump()).dump()));
    };
    const auto settings_texts = [](const Texts& t) {
        return std::vector<std::string>{t.tab_tracker, t.tab_settings, t.autostart,
                                        t.autostart_hint};
    };
    // After a choice the settings tab shows the old texts, then the new ones, never a mix.
    const auto switches_at_once = [&](const Texts& from, const Texts& to) {
        const Json before = settings_texts(from);
        const Json after = settings_texts(to);
        Json shown;
        const bool changed = eventually(
            [&] {
                shown = Json::parse(
                    agent.driver().execute("return " + on_settings + ";").get<std::string>());
                return shown != before;
            },
            20s, 20ms);
        if (shown == after)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << (changed ? "mixed texts: " : "still ") << shown.dump();
    };

    const auto check_tracker_tab = [&](const Texts& t) {
        click(agent, by_id("tab-tracker"));
        EXPECT_TRUE(reads(on_tracker, {t.tab_tracker, t.tab_settings, t.setup_title, t.pair_intro,
                                       t.capture_off}))
            << t.language << ": " << agent.driver().execute("return " + on_tracker + ";").dump();
        agent.screenshot(t.language + "-tracker");
        click(agent, by_id("tab-settings"));
    };

    click(agent, by_id("tab-settings"));
    EXPECT_TRUE(reads(on_settings, settings_texts(languages[0])))
        << agent.driver().execute("return " + on_settings + ";").dump();
    check_tracker_tab(languages[0]);
    for (std::size_t i = 1; i < languages.size(); ++i) {
        const Texts& t = languages[i];
        click(agent, by_id("lang-" + t.language));
        EXPECT_TRUE(switches_at_once(languages[i - 1], t)) << t.language;
        EXPECT_EQ(agent.driver().execute(fmt::format(
                      "return document.querySelector('{}').getAttribute('aria-pressed');",
                      by_id("lang-" + t.language))),
                  "true");
        agent.screenshot(t.language + "-settings");
        check_tracker_tab(t);
    }
    // The choice is stored and the next page load starts in it; the document keeps "fr".
    const Invoked settings = agent.invoke("cmd_get_settings");
    ASSERT_TRUE(settings.ok) << settings.error;
    EXPECT_EQ(settings.value.value("language", ""), "ja");
    agent.driver().execute("location.reload();");
    ASSERT_TRUE(agent.wait_for_page());
    EXPECT_EQ(wait_text(agent, by_id("tab-tracker"), "トラッカー"), "トラッカー");
    EXPECT_EQ(agent.driver().execute("return document.documentElement.lang;"), "fr");
}

// How one kind of sync trouble is made and what the status card then says.
struct Trouble {
    std::string name;
    Json fault;  // null: the server is stopped
    std::string badge, notice;
};

TEST(E2eFrontend, SyncTroubleWhileTrackingShowsItsNoticeUntilSyncWorksAgain) {
    testing::DevServerProcess server;
    server.start();
    XWindows x;
    const std::array<std::string, 2> titles = {"draft.txt — Editor", "Inbox — Mail"};
    const std::array<Window, 2> windows = {x.create_window(titles[0], "editor"),
                                           x.create_window(titles[1], "mail")};
    x.set_active(windows[0]);
    AgentHarness agent("frontend-sync-trouble", {}, paired_with(server));
    ASSERT_TRUE(agent.wait_for_page());
    record_toasts(agent);
    choose_project(agent, "Website redesign");
    click(agent, by_id("start-button"));
    EXPECT_TRUE(toast_shown(agent, "ok", "Suivi démarré"));

    const std::vector<Trouble> troubles = {
        {"server-error",
         {{"method", "POST"}, {"path", "/api/time-entries"}, {"status", 503}},
         "Serveur Quorvin indisponible · nouvelle tentative",
         "Le serveur Quorvin ne répond pas correctement pour le moment. Tout est enregistré sur "
         "cet ordinateur et sera envoyé automatiquement dès qu’il sera de nouveau disponible."},
        {"key-refused",
         {{"method", "POST"}, {"path", "/api/time-entries"}, {"status", 401}},
         "Session expirée · reconnectez l’agent",
         "La clé de connexion de cet agent n’est plus acceptée. Vos données restent enregistrées "
         "sur cet ordinateur ; reconnectez l’agent depuis Paramètres pour reprendre l’envoi."},
        // This platform has no connectivity source: an unreachable server reads as "retrying".
        {"server-stopped", nullptr, "Synchronisation en attente · nouvelle tentative",
         "La synchronisation n’a pas abouti pour le moment. Tout est enregistré sur cet "
         "ordinateur et sera envoyé automatiquement dès que la synchronisation redeviendra "
         "possible."},
    };
    std::size_t active = 0;
    std::size_t uploaded = 0;
    auto opened = agent.wait_for_sample(titles[active]);
    for (const auto& trouble : troubles) {
        SCOPED_TRACE(trouble.name);
        if (trouble.fault.is_null())
            server.stop();
        else
            server.fault(trouble.fault);
        // A segment of the active window long enough to be kept, closed by a switch.
        ASSERT_TRUE(wait_until_kept(opened));
        active = 1 - active;
        x.set_active(windows[active]);
        opened = agent.wait_for_sample(titles[active]);

        EXPECT_EQ(wait_text(agent, by_id("sync-notice"), trouble.notice, 60s), trouble.notice);
        EXPECT_EQ(text_at(agent, by_id("sync-badge")), trouble.badge);
        agent.screenshot(trouble.name);
        if (trouble.fault.is_null())
            break;

        // The fault lifted: the next cycle sends the kept segment and the notice goes.
        server.clear_faults();
        EXPECT_TRUE(wait_absent(agent, by_id("sync-notice"), 60s));
        EXPECT_EQ(wait_text(agent, by_id("sync-badge"), "Synchronisé"), "Synchronisé");
        EXPECT_EQ(server.state().at("timeEntries").size(), ++uploaded);
    }

    // Stopped while the server is away: what was recorded waits on this computer.
    click(agent, by_id("stop-button"));
    EXPECT_TRUE(toast_shown(agent, "ok", "Suivi arrêté"));
    const Json spool = agent.invoke("cmd_status").value.at("spool");
    EXPECT_GE(spool.value("segments", 0), 1) << spool.dump();
    const std::string waiting = fmt::format(
        "{} en attente d’envoi",
        spool.value("segments", 0) + spool.value("screenshots", 0) + spool.value("app_usage", 0));
    EXPECT_EQ(wait_text(agent, by_id("waiting-line"), waiting), waiting);
    EXPECT_EQ(text_at(agent, by_id("sync-notice")), troubles.back().notice);
    agent.screenshot("stopped-offline");
}

TEST(E2eFrontend, BackEndFailingAtStartShowsTheUnreachableCard) {
    // Settings the agent cannot parse (a required member is missing): its first command fails.
    AgentHarness agent("frontend-unreachable", {}, [](const std::filesystem::path& home) {
        std::filesystem::create_directories(home / ".config/desktop-agent");
        std::ofstream(home / ".config/desktop-agent/settings.json")
            << R"({"api_base_url": "http://localhost:8080/api", "idle_threshold_seconds": 300})";
    });
    ASSERT_TRUE(agent.wait_for_page());
    ASSERT_TRUE(wait_present(agent, by_id("unreachable-card")));
    agent.screenshot("unreachable");

    const std::string path = (agent.home() / ".config/desktop-agent/settings.json").string();
    EXPECT_EQ(text_at(agent, by_id("unreachable-card") + " h2"), "Agent unreachable");
    EXPECT_EQ(text_at(agent, by_id("boot-error")), "parsing " + path);
    EXPECT_EQ(text_at(agent, by_id("unreachable-card") + " .hint"),
              "La fenêtre s'est ouverte mais n'a pas pu joindre le processus de suivi. Le message "
              "complet a été écrit dans ~/.local/share/logs/frontend.log, à côté de startup.log.");
    // Only the header and the card.
    for (const char* id : {"setup-card", "today-total", "status-card"})
        EXPECT_EQ(text_at(agent, by_id(id)), nullptr) << id;
    EXPECT_NE(agent.frontend_log().find("app.onMount: parsing " + path), std::string::npos)
        << agent.frontend_log();

    // The settings tab still opens.
    click(agent, by_id("tab-settings"));
    EXPECT_TRUE(wait_present(agent, by_id("settings-tab")));
    agent.screenshot("settings-still-open");
}

}  // namespace
}  // namespace quorvin::e2e
