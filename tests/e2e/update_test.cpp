// The update window in the real webview, against the dev server's manifests and packages: an
// offer made while the agent sits in the tray, remind me later, skip this version, and a package
// whose digest does not match. The window's page is the WebDriver session's second window.
// Screenshots: <build>/e2e-screenshots/update-*/.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "e2e/agent_harness.hpp"
#include "e2e/tray_host.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"

namespace quorvin::e2e {
namespace {

using testing::DevServerProcess;

constexpr auto long_wait = std::chrono::seconds(60);

// The agent with its manifest address on the dev server (`manifest`: a path there) and the
// handles of its two web views.
struct UpdateScenario {
    UpdateScenario(std::string name, const std::string& manifest,
                   std::vector<std::string> args = {})
        : manifest_url(start(server, manifest)), agent(std::move(name), std::move(args)) {
        if (!agent.wait_for_page(long_wait))
            throw WebDriverError("the main window's page did not load");
        WebDriver& driver = agent.driver();
        main = driver.window_handle();
        for (const std::string& handle : driver.window_handles()) {
            if (handle != main)
                update = handle;
        }
        if (update.empty())
            throw WebDriverError("the update window is not a window of the session");
    }

    static std::string start(DevServerProcess& server, const std::string& manifest) {
        server.start();
        return server.origin() + manifest;
    }

    // Script, element and command calls go to that window's page from now on.
    void to_main() { agent.driver().switch_to_window(main); }
    void to_update() { agent.driver().switch_to_window(update); }

    Json run(std::string_view script) { return agent.driver().execute(script); }
    // The text of the first element matching a CSS selector.
    std::string text(std::string_view css) {
        const Json text = agent.driver().execute(
            "const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
            Json::array({css}));
        return text.is_string() ? text.get<std::string>() : "<missing>";
    }
    // A screenshot once the buttons have finished fading in or out.
    void screenshot(std::string_view step) {
        agent.wait_until(
            "return document.getAnimations().every(a => !(a instanceof CSSTransition) ||"
            " a.playState !== 'running');",
            long_wait);
        agent.screenshot(step);
    }
    // WebKitWebDriver's element click does not come back when the click hides its own window,
    // so the buttons that hide it are pressed by a script click (the same handler runs).
    void press_hiding(std::string_view testid) {
        agent.driver().execute(
            "document.querySelector(`[data-testid=\"${arguments[0]}\"]`).click();",
            Json::array({testid}));
    }

    // In the update window: the window is on screen (or not) and, when shown, offers `version`.
    bool update_shown(const std::string& version) {
        to_update();
        return agent.wait_until(
            "const v = document.querySelector('[data-testid=update-versions] strong');"
            " return document.visibilityState === 'visible' && !!v && v.textContent === " +
                Json(version).dump() + ";",
            long_wait);
    }
    bool update_hidden() {
        to_update();
        return agent.wait_until("return document.visibilityState === 'hidden';", long_wait);
    }

    // The agent's own log lines "update.check status=..." so far.
    std::size_t checks(std::string_view status) {
        const std::string log = agent.agent_log();
        const std::string line = "update.check status=" + std::string(status) + " ";
        std::size_t count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }

    DevServerProcess server;
    std::string manifest_url;
    testing::ScopedEnv manifest_env{"QUORVIN_DESKTOP_UPDATE_MANIFEST_URL", manifest_url};
    AgentHarness agent;
    std::string main, update;
};

// The update window's buttons: their text and whether they can be pressed.
Json buttons(UpdateScenario& s) {
    return s.run(
        "return [...document.querySelectorAll('.update-actions button')]"
        ".map(b => [b.textContent, !b.disabled]);");
}

constexpr std::string_view latest = "/downloads/desktop-linux-latest.json";

TEST(E2eUpdate, AnOfferMadeInTheTrayIsShownWhenTheMainWindowIsOpened) {
    TrayHost tray;  // "--minimised" keeps the window hidden only where a tray can bring it back
    ASSERT_TRUE(tray.serving());
    UpdateScenario s("update-offer", std::string(latest), {"--minimised"});

    // The main page checked at load and asked for the window: the offer is kept, but nothing is
    // shown while the main window sits in the tray.
    Invoked pending;
    ASSERT_TRUE(eventually([&] {
        pending = s.agent.invoke("cmd_pending_update");
        return pending.ok && !pending.value.is_null();
    })) << pending.error;
    EXPECT_EQ(pending.value.value("status", ""), "available") << pending.value.dump();
    EXPECT_EQ(pending.value.value("newVersion", ""), "0.1.13");
    EXPECT_EQ(pending.value.value("downloadUrl", ""),
              s.server.origin() + "/downloads/packages/1048576");
    s.to_update();
    ASSERT_TRUE(s.agent.wait_for_page(long_wait));
    EXPECT_EQ(s.run("return document.visibilityState;"), "hidden");

    // The user opens the main window (a second launch hands over to this one): it gains the
    // focus and the update window comes up with the offer.
    EXPECT_EQ(wait_exit(launch_again(s.agent)), 0);
    ASSERT_TRUE(s.update_shown("0.1.13")) << s.agent.frontend_log();
    // Fitted to its content once on screen (a hidden window has nothing to measure against);
    // 420 is the window's minimum height.
    EXPECT_TRUE(
        s.agent.wait_until("const h = Math.ceil(document.querySelector('main').scrollHeight);"
                           " return window.innerWidth === 520 &&"
                           " window.innerHeight === Math.min(640, Math.max(420, h));",
                           long_wait))
        << s.run(
               "return [window.innerWidth, window.innerHeight,"
               " document.querySelector('main').scrollHeight];");
    s.screenshot("offer");

    const std::vector<std::pair<std::string, std::string>> texts = {
        {".update-title", "Nouvelle version disponible"},
        {"[data-testid=update-versions]", "0.1.12→0.1.131.0 Mo"},
        {"[data-testid=update-size]", "1.0 Mo"},
        {"#notes-title", "Nouveautés"},
        {"[data-testid=update-notes]", "Corrections et améliorations."},
        {".keeps", "Votre appairage, vos réglages et vos données restent en place."},
    };
    for (const auto& [css, expected] : texts)
        EXPECT_EQ(s.text(css), expected) << css;
    EXPECT_EQ(buttons(s), Json::parse(R"([["Installer maintenant", true],
                                          ["Me le rappeler plus tard", true],
                                          ["Ignorer cette version", true]])"));
}

TEST(E2eUpdate, RemindLaterHidesTheWindowAndTheNextLoadOffersAgain) {
    UpdateScenario s("update-remind-later", std::string(latest));
    ASSERT_TRUE(s.update_shown("0.1.13"));
    s.screenshot("offer");

    s.press_hiding("update-later");
    ASSERT_TRUE(s.update_hidden());
    // Nothing is remembered against the version; the offer stays pending.
    const Invoked settings = s.agent.invoke("cmd_get_settings");
    ASSERT_TRUE(settings.ok) << settings.error;
    EXPECT_TRUE(settings.value.at("skipped_update_version").is_null()) << settings.value.dump();
    const Invoked pending = s.agent.invoke("cmd_pending_update");
    ASSERT_TRUE(pending.ok) << pending.error;
    EXPECT_EQ(pending.value.value("newVersion", ""), "0.1.13") << pending.value.dump();

    // The main window's next load checks again and offers the same version.
    s.to_main();
    s.run("location.reload();");
    ASSERT_TRUE(s.update_shown("0.1.13")) << s.agent.frontend_log();
    EXPECT_EQ(s.checks("available"), 2u) << s.agent.agent_log();
    s.screenshot("offer-again");
}

TEST(E2eUpdate, ASkippedVersionIsNotOfferedAgainButANewerOneIs) {
    UpdateScenario s("update-skip", std::string(latest));
    ASSERT_TRUE(s.update_shown("0.1.13"));
    s.screenshot("offer");

    s.press_hiding("update-skip");
    ASSERT_TRUE(s.update_hidden());
    const Invoked settings = s.agent.invoke("cmd_get_settings");
    ASSERT_TRUE(settings.ok) << settings.error;
    EXPECT_EQ(settings.value.at("skipped_update_version"), "0.1.13") << settings.value.dump();
    const Invoked check = s.agent.invoke("cmd_check_update");
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_EQ(check.value.value("status", ""), "current") << check.value.dump();
    EXPECT_TRUE(check.value.at("newVersion").is_null()) << check.value.dump();

    // The main window's next load finds the same manifest and leaves the window hidden.
    s.to_main();
    s.run("location.reload();");
    ASSERT_TRUE(eventually([&] { return s.checks("current") == 2; })) << s.agent.agent_log();
    ASSERT_TRUE(s.agent.wait_for_page(long_wait));
    ASSERT_TRUE(s.agent.invoke("cmd_app_info").ok);  // the page has had its answer by now
    s.to_update();
    EXPECT_EQ(s.run("return document.visibilityState;"), "hidden");

    // A later release is offered again.
    Json manifest = Json::parse(s.server.request("GET", std::string(latest)).second);
    manifest["version"] = "0.1.14";
    s.server.admin("POST", "/update/manifest", manifest);
    s.to_main();
    s.run("location.reload();");
    ASSERT_TRUE(s.update_shown("0.1.14")) << s.agent.frontend_log();
    s.screenshot("newer-version-offered");
}

TEST(E2eUpdate, APackageWhoseDigestDoesNotMatchIsRefusedInTheWindow) {
    // The manifest announces the right size but the digest of another package.
    UpdateScenario s("update-digest",
                     "/downloads/manifests/wrong_digest.json?version=0.2.0&size=300000");
    // The package takes a while to start, so the download's own state can be seen.
    s.server.fault({{"method", "GET"}, {"path", "/downloads/packages/*"}, {"delayMs", 8000}});
    ASSERT_TRUE(s.update_shown("0.2.0"));
    EXPECT_EQ(s.text("[data-testid=update-size]"), "293 Ko");
    s.screenshot("offer");

    s.agent.driver().click(s.agent.driver().find("[data-testid=update-install]"));
    ASSERT_TRUE(s.agent.wait_until(
        "return !!document.querySelector('[data-testid=update-offer][data-phase=downloading]');",
        long_wait));
    s.screenshot("downloading");
    EXPECT_EQ(s.text("[data-testid=update-progress]"), "Téléchargement en cours…");
    EXPECT_EQ(buttons(s), Json::parse(R"([["Installer maintenant", false],
                                          ["Me le rappeler plus tard", false],
                                          ["Ignorer cette version", false]])"));
    // Escape would lose the download's answer: the window ignores it meanwhile.
    s.agent.driver().send_keys(s.agent.driver().find("[data-testid=update-notes]"), "\uE00C");
    EXPECT_EQ(s.run("return document.querySelector('[data-testid=update-offer]').dataset.phase +"
                    " ' ' + document.visibilityState;"),
              "downloading visible");

    ASSERT_TRUE(s.agent.wait_until(
        "return !!document.querySelector('[data-testid=update-offer][data-phase=failed]');",
        long_wait))
        << s.agent.frontend_log();
    s.screenshot("digest-failed");
    EXPECT_EQ(s.text("[data-testid=update-error]"),
              "Le fichier téléchargé ne correspond pas à celui annoncé. Installation annulée.");
    EXPECT_EQ(
        s.run("return document.querySelector('[data-testid=update-error]').getAttribute('role');"),
        "alert");
    // Only leaving is possible now, and the window stays up.
    EXPECT_EQ(buttons(s), Json::parse(R"([["Installer maintenant", false],
                                          ["Me le rappeler plus tard", true],
                                          ["Ignorer cette version", true]])"));
    EXPECT_EQ(s.run("return document.visibilityState;"), "visible");
    EXPECT_NE(s.agent.frontend_log().find("[error] update.install: download.digest"),
              std::string::npos)
        << s.agent.frontend_log();
    EXPECT_NE(s.agent.agent_log().find("update.download digest MISMATCH"), std::string::npos);
    // The whole package was fetched once, and nothing was stored.
    EXPECT_EQ(s.server.received("/downloads/packages/300000").size(), 1u);
    std::vector<std::string> stored;
    const auto updates = s.agent.home() / ".local/share/desktop-agent/updates";
    if (std::filesystem::exists(updates)) {
        for (const auto& entry : std::filesystem::directory_iterator(updates))
            stored.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(stored, std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvin::e2e
