#include "e2e/page.hpp"

#include <fmt/format.h>

#include "token_store/token_store.hpp"

namespace quorvin::e2e {

using namespace std::chrono_literals;

std::string by_id(std::string_view id) {
    return fmt::format("[data-testid=\"{}\"]", id);
}

Json text_at(AgentHarness& agent, std::string_view css) {
    return agent.driver().execute(
        "const e = document.querySelector(arguments[0]);"
        " return e ? e.textContent.trim() : null;",
        Json::array({css}));
}

Json wait_text(AgentHarness& agent, std::string_view css, std::string_view expected,
               std::chrono::milliseconds timeout) {
    agent.wait_until(fmt::format("const e = document.querySelector({});"
                                 " return !!e && e.textContent.trim() === {};",
                                 Json(css).dump(), Json(expected).dump()),
                     timeout);
    return text_at(agent, css);
}

bool wait_present(AgentHarness& agent, std::string_view css, std::chrono::milliseconds timeout) {
    return agent.wait_until(fmt::format("return !!document.querySelector({});", Json(css).dump()),
                            timeout);
}

bool wait_absent(AgentHarness& agent, std::string_view css, std::chrono::milliseconds timeout) {
    return agent.wait_until(fmt::format("return !document.querySelector({});", Json(css).dump()),
                            timeout);
}

void click(AgentHarness& agent, std::string_view css) {
    ASSERT_TRUE(wait_present(agent, css)) << css;
    agent.driver().click(agent.driver().find(css));
}

void record_toasts(AgentHarness& agent) {
    agent.driver().execute(R"js(
        if (window.__toasts) return;
        window.__toasts = [];
        const seen = new WeakSet();
        const look = () => {
          const t = document.querySelector('[data-testid="toast"]');
          if (t && !seen.has(t)) {
            seen.add(t);
            window.__toasts.push({ kind: t.dataset.kind, text: t.textContent });
          }
        };
        new MutationObserver(look).observe(document.body, { childList: true, subtree: true });
        look();)js");
}

::testing::AssertionResult toast_shown(AgentHarness& agent, std::string_view kind,
                                       std::string_view text) {
    const std::string find =
        fmt::format("(window.__toasts || []).findIndex((t) => t.kind === {} && t.text === {})",
                    Json(kind).dump(), Json(text).dump());
    if (agent.wait_until(fmt::format("return {} >= 0;", find), 30s)) {
        agent.driver().execute(fmt::format("window.__toasts.splice(0, {} + 1);", find));
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "no " << kind << " toast \"" << text
           << "\"; shown: " << agent.driver().execute("return window.__toasts || null;").dump();
}

void press(AgentHarness& agent, std::string_view key, std::string_view modifier) {
    Json strokes = Json::array();
    if (!modifier.empty())
        strokes.push_back({{"type", "keyDown"}, {"value", modifier}});
    strokes.push_back({{"type", "keyDown"}, {"value", key}});
    strokes.push_back({{"type", "keyUp"}, {"value", key}});
    if (!modifier.empty())
        strokes.push_back({{"type", "keyUp"}, {"value", modifier}});
    agent.driver().session_request(
        "POST", "/actions",
        {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", strokes}}})}});
}

std::string focused_id(AgentHarness& agent) {
    const Json id = agent.driver().execute(
        "const e = document.activeElement; return (e && e.dataset && e.dataset.testid) || '';");
    return id.is_string() ? id.get<std::string>() : "";
}

bool tab_to(AgentHarness& agent, std::string_view id, bool backwards, int at_most) {
    for (int i = 0; i < at_most; ++i) {
        if (focused_id(agent) == id)
            return true;
        press(agent, keys::tab, backwards ? keys::shift : std::string_view());
    }
    return focused_id(agent) == id;
}

void type_here(AgentHarness& agent, std::string_view text) {
    agent.driver().send_keys(agent.driver().execute("return document.activeElement;"), text);
}

std::function<void(const std::filesystem::path&)> paired_with(testing::DevServerProcess& server) {
    const auto stored = store_token(server.token(), *make_secret_service_backend());
    EXPECT_TRUE(stored.has_value());
    return [&server](const std::filesystem::path& home) {
        AgentSettings settings = default_settings();
        settings.api_base_url = server.base_url();
        settings.workspace_id = server.workspace_id();
        settings.capture_interval_seconds = 2;
        settings.sync_interval_seconds = 10;
        settings.idle_threshold_seconds = 86400;
        write_settings(home, settings);
    };
}

}  // namespace quorvin::e2e
