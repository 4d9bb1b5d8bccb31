// End-to-end scenarios on the real agent in WebKitGTK, driven through WebKitWebDriver. Run them
// with `make e2e` (or ctest -L e2e inside tools/test-session). Each scenario gets a fresh HOME;
// its screenshots land in <build>/e2e-screenshots/<scenario>/.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "core/version.hpp"
#include "e2e/agent_harness.hpp"
#include "e2e/processes.hpp"
#include "e2e/tray_host.hpp"
#include "e2e/x_windows.hpp"
#include "support/devserver.hpp"

namespace quorvin::e2e {
namespace {

// The lines of startup.log without their timestamps.
std::vector<std::string> startup_words(const std::string& log) {
    std::vector<std::string> words;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        words.push_back(line.substr(line.find(' ') + 1));
    return words;
}

// Launches the agent once more and waits until it and every process it left behind have ended.
// This process is their reaper meanwhile (the processes of a launch that ended come to it), so
// that what the launch started can be seen. Returns its exit status and the names of the
// processes it left.
struct SecondLaunch {
    int status = -1;
    std::set<std::string> left;
};
SecondLaunch launch_and_reap(const AgentHarness& agent, std::vector<std::string> args) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const auto before = child_processes(::getpid());
    SecondLaunch launch;
    const pid_t second = launch_again(agent, std::move(args));
    launch.status = wait_exit(second);
    const auto leftover = [&] {
        std::vector<pid_t> left;
        for (const pid_t child : child_processes(::getpid()))
            if (std::find(before.begin(), before.end(), child) == before.end())
                left.push_back(child);
        return left;
    };
    eventually(
        [&] {
            const auto left = leftover();
            for (const pid_t child : left) {
                std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
                if (std::string name; std::getline(comm, name))
                    launch.left.insert(name);
                ::waitpid(child, nullptr, WNOHANG);
            }
            return left.empty();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5));
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    return launch;
}

bool in_order(const std::vector<std::string>& words, const std::vector<std::string>& expected) {
    auto at = words.begin();
    for (const auto& word : expected) {
        at = std::find(at, words.end(), word);
        if (at == words.end())
            return false;
    }
    return true;
}

TEST(E2eSmoke, PageLoadsAndCommandsAnswerThroughTheBridge) {
    TrayHost tray;  // a desktop with a panel: the tray is ready at start-up
    ASSERT_TRUE(tray.serving());
    AgentHarness agent("page-loads");
    ASSERT_TRUE(agent.wait_for_page());
    agent.screenshot("main-window");
    EXPECT_EQ(agent.driver().current_url(), "quorvin://app/index.html");
    EXPECT_EQ(agent.driver().title(), "Quorvin");

    const Invoked info = agent.invoke("cmd_app_info");
    ASSERT_TRUE(info.ok) << info.error;
    // WebDriver does not keep the members' order; the router's own tests check it.
    EXPECT_EQ(nlohmann::json(info.value),
              nlohmann::json::parse(R"({"name":"Quorvin","version":")" + std::string(app_version) +
                                    R"(","platform":"linux x86_64"})"));

    EXPECT_EQ(agent.invoke("cmd_nope").error, "command cmd_nope not found");
    // Requests of the wrong shape, straight onto the bridge's channel: answered or dropped, and
    // the agent goes on.
    agent.driver().execute(
        "for (const r of [{id: 'a', kind: 5}, {id: 'b', kind: 'open', url: null},"
        "                 {id: 'c', kind: 'invoke', name: ['cmd_status']},"
        "                 {id: 'd', kind: 'window', op: 7}, [1, 2]])"
        "  document.dispatchEvent(new CustomEvent('quorvin:request',"
        "                                         { detail: JSON.stringify(r) }));");
    EXPECT_TRUE(agent.invoke("cmd_app_info").ok);
    EXPECT_EQ(agent.invoke("cmd_list_tasks").error,
              "invalid args `projectId` for command `cmd_list_tasks`: command cmd_list_tasks "
              "missing required key projectId");
    EXPECT_TRUE(
        agent.invoke("cmd_log_frontend", {{"level", "info"}, {"message", "e2e\nsmoke"}}).ok);
    EXPECT_NE(agent.frontend_log().find(" [info] e2e / smoke\n"), std::string::npos);

    const auto words = startup_words(agent.startup_log());
    EXPECT_TRUE(in_order(
        words, {"----------------------------------------",
                "startup.begin version=" + std::string(app_version), "logger.ready",
                "plugins.ready", "setup.begin", "screenshot_notifier.ready", "autostart.off",
                "window.ready", "tray.ready", "background_sync.spawn", "setup.done"}))
        << agent.startup_log();
}

TEST(E2eSmoke, ForeignCodeCannotReachTheCommands) {
    AgentHarness agent("foreign-origin");
    ASSERT_TRUE(agent.wait_for_page());
    WebDriver& page = agent.driver();

    // The message handler exists only in the bridge's own script world, not in the page's.
    EXPECT_EQ(page.execute("return typeof (window.webkit && window.webkit.messageHandlers &&"
                           " window.webkit.messageHandlers.quorvin);"),
              "undefined");

    // The content-security policy refuses inline scripts.
    page.execute(
        "const s = document.createElement('script'); s.textContent = 'window.__inline = 1;';"
        "document.head.appendChild(s);");
    EXPECT_EQ(page.execute("return typeof window.__inline;"), "undefined");

    // A frame with an opaque origin (a sandboxed one; it stays on its first empty document, as
    // navigation away from the application is refused) gets no bridge and cannot borrow its
    // parent's.
    page.execute(
        "const f = document.createElement('iframe'); f.id = 'foreign'; f.title = 'foreign';"
        "f.setAttribute('sandbox', 'allow-scripts'); document.body.appendChild(f);");
    ASSERT_TRUE(
        agent.wait_until("const f = document.getElementById('foreign');"
                         " return !!(f && f.contentWindow);"));
    page.switch_to_frame(page.find("#foreign"));
    EXPECT_EQ(page.execute("return typeof window.quorvin;"), "undefined");
    EXPECT_EQ(page.execute("try { return typeof parent.quorvin.invoke; }"
                           " catch (e) { return 'blocked: ' + e.name; }"),
              "blocked: SecurityError");
    page.switch_to_top();

    // Navigating the view elsewhere is refused: the page stays.
    page.execute("location.href = 'https://example.com/';");
    EXPECT_TRUE(eventually([&] {
        return agent.agent_log().find("navigation to https://example.com/ refused") !=
               std::string::npos;
    })) << agent.agent_log();
    EXPECT_EQ(page.current_url(), "quorvin://app/index.html");
    EXPECT_TRUE(agent.invoke("cmd_app_info").ok);
    agent.screenshot("still-the-app");
}

// Commands that answer only after the client's time limit, some of them after the page that
// asked has been reloaded: every promise of the live page settles, answers meant for the old page
// are dropped, and the agent lives on.
TEST(E2eSmoke, LateAnswersSettleEveryPromiseEvenAcrossAReload) {
    testing::DevServerProcess server;
    server.start();
    // The window process tells (at debug level) of each answer it drops.
    testing::ScopedEnv debug_log("SPDLOG_LEVEL", "debug");
    AgentHarness agent("late-answers");
    ASSERT_TRUE(agent.wait_for_page());
    const auto paired =
        agent.invoke("cmd_import_connection_code", {{"code", server.connection_code().dump()}});
    ASSERT_TRUE(paired.ok) << paired.error;
    server.fault({{"path", "/api/projects"}, {"delayMs", 12000}});
    server.clear_received();

    // Five slow calls, a quick one after each; every outcome is collected in the page.
    const std::string fire =
        "window.__settled = [];"
        "for (let i = 0; i < 5; ++i) {"
        "  window.quorvin.invoke('cmd_list_projects').then(() => __settled.push('answered'),"
        "    (e) => __settled.push(String(e)));"
        "  window.quorvin.invoke('cmd_app_info').then(() => __settled.push('quick'),"
        "    (e) => __settled.push('quick failed: ' + e));"
        "}"
        "return true;";
    agent.driver().execute(fire);
    // The reload comes with the quick calls answered and the slow ones at the server.
    ASSERT_TRUE(agent.wait_until("return window.__settled.length === 5;"))
        << agent.driver().execute("return window.__settled;").dump();
    ASSERT_TRUE(eventually([&] { return server.received("/api/projects").size() >= 5; }))
        << server.received("/api/projects").dump();
    agent.driver().execute("location.reload();");
    ASSERT_TRUE(agent.wait_for_page());
    agent.driver().execute(fire);
    ASSERT_TRUE(
        agent.wait_until("return window.__settled.length === 10;", std::chrono::seconds(60)));
    const Json settled = agent.driver().execute("return window.__settled;");
    int quick = 0, late = 0;
    for (const auto& outcome : settled) {
        const std::string text = outcome.get<std::string>();
        quick += text == "quick";
        late += text.starts_with("network error on GET /projects: ");
    }
    EXPECT_EQ(quick, 5) << settled.dump();
    EXPECT_EQ(late, 5) << settled.dump();
    agent.screenshot("after-late-answers");

    // The first page's answers come back into no page (the page's own calls open at the reload
    // may be dropped with them).
    EXPECT_TRUE(eventually([&] {
        return occurrences(agent.agent_log(), "answer dropped: the page that asked has gone") >= 5;
    })) << agent.agent_log();
    EXPECT_EQ(::kill(agent.agent_pid(), 0), 0);
    EXPECT_TRUE(agent.invoke("cmd_app_info").ok);
    EXPECT_EQ(agent.driver().execute("return window.__settled.length;"), Json(10));
}

// A stand-in browser in the agent's HOME: the desktop's default handler for http and https,
// writing each address it is asked to open into opened.txt.
void install_browser(const std::filesystem::path& home) {
    const auto script = home / "browser.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> \"" << (home / "opened.txt").string()
                          << "\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home / ".local/share/applications");
    std::ofstream(home / ".local/share/applications/test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
           "x-scheme-handler/https=test-browser.desktop\n";
}

TEST(E2eSmoke, OnlyHttpLinksLeaveAndTheyOpenInTheUsersBrowser) {
    AgentHarness agent("links", {}, install_browser);
    ASSERT_TRUE(agent.wait_for_page());
    const auto open = [&](const std::string& url) {
        return agent.driver().execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.quorvin.openExternal(arguments[0]).then(() => done('opened'),"
            " (e) => done(String(e)));",
            Json::array({url}));
    };
    EXPECT_EQ(open("https://example.com/help"), "opened");
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "quorvin://app/x"})
        EXPECT_EQ(open(refused), "only http and https addresses open in the browser") << refused;

    // A link the user follows opens in the browser too; the window keeps its page.
    agent.driver().execute(
        "const a = document.createElement('a'); a.id = 'docs'; a.textContent = 'docs';"
        "a.href = 'https://example.com/docs'; a.target = '_blank';"
        "a.style.cssText = 'position:fixed;top:0;left:0;z-index:99999';"
        "document.body.appendChild(a);");
    agent.driver().click(agent.driver().find("#docs"));
    const auto opened = agent.home() / "opened.txt";
    eventually([&] { return read_text(opened).find("/docs") != std::string::npos; },
               std::chrono::seconds(10));
    EXPECT_EQ(read_text(opened), "https://example.com/help\nhttps://example.com/docs\n");
    EXPECT_EQ(agent.driver().current_url(), "quorvin://app/index.html");
}

TEST(E2eSmoke, APageWhoseEngineProcessDiesIsLoadedAgain) {
    AgentHarness agent("web-process-crash");
    ASSERT_TRUE(agent.wait_for_page());
    pid_t web_process = -1;
    for (const pid_t child : process_tree(agent.agent_pid())) {
        if (read_text("/proc/" + std::to_string(child) + "/comm").starts_with("WebKitWebProces"))
            web_process = child;
    }
    ASSERT_GT(web_process, 0);
    const auto mounts = [&] { return page_mounts(agent.frontend_log()); };
    ASSERT_EQ(mounts(), 1u);
    ::kill(web_process, SIGKILL);
    // The window loads its page again in a new engine process (WebDriver loses the page with
    // the process, so the page's own log tells).
    eventually([&] { return mounts() >= 2; }, std::chrono::seconds(30));
    EXPECT_EQ(mounts(), 2u) << agent.frontend_log();
}

TEST(E2eSmoke, CloseHidesAndASecondLaunchHandsOver) {
    AgentHarness agent("close-and-hand-off");
    ASSERT_TRUE(agent.wait_for_page());
    XWindows x;
    std::optional<Window> main;
    for (const Window window : x.windows_of(agent.agent_pid())) {
        if (x.mapped(window))
            main = window;
    }
    ASSERT_TRUE(main.has_value()) << "the main window is not on screen";
    agent.screenshot("before-close");

    x.request_close(*main);
    ASSERT_TRUE(agent.wait_until("return document.visibilityState === 'hidden';"));
    EXPECT_FALSE(x.mapped(*main));
    // Hidden, not gone: the page keeps running and answering.
    EXPECT_TRUE(agent.invoke("cmd_app_info").ok);

    // A launch that shows a window starts its window process before it knows of the first
    // instance: that one ends with it, before any of the web engine starts.
    const auto second = launch_and_reap(agent, {});
    EXPECT_EQ(second.status, 0);
    for (const auto& name : second.left)
        EXPECT_FALSE(name.starts_with("WebKit")) << name;
    ASSERT_TRUE(agent.wait_until("return document.visibilityState === 'visible';"));
    EXPECT_TRUE(x.mapped(*main));
    agent.screenshot("shown-by-second-launch");

    const auto minimised = launch_and_reap(agent, {"--minimised"});
    EXPECT_EQ(minimised.status, 0);
    EXPECT_TRUE(minimised.left.empty());
    ASSERT_TRUE(agent.wait_until("return document.visibilityState === 'hidden';"));
    EXPECT_FALSE(x.mapped(*main));
    // The second launches wrote their own blocks and opened the store as secondary.
    const std::string log = agent.startup_log();
    const auto words = startup_words(log);
    EXPECT_EQ(
        std::count(words.begin(), words.end(), "startup.begin version=" + std::string(app_version)),
        3)
        << log;
}

}  // namespace
}  // namespace quorvin::e2e
