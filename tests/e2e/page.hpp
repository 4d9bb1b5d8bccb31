#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "e2e/agent_harness.hpp"
#include "support/devserver.hpp"

// The main window's page as a user meets it: elements by test id, their texts, clicks and the
// toasts shown. Shared by the scenarios.
namespace quorvin::e2e {

// The CSS selector of the element with this data-testid.
std::string by_id(std::string_view id);

// The page's text for a CSS selector (trimmed), or null when nothing matches.
Json text_at(AgentHarness& agent, std::string_view css);

// Waits until the element at `css` reads `expected`, and answers what it last read.
Json wait_text(AgentHarness& agent, std::string_view css, std::string_view expected,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

bool wait_present(AgentHarness& agent, std::string_view css,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));
bool wait_absent(AgentHarness& agent, std::string_view css,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Clicks the element at `css` once it exists.
void click(AgentHarness& agent, std::string_view css);

// Toasts stay 3 s; a recorder in the page keeps every one shown, so none is missed on a slow
// machine. Installed again after each page load.
void record_toasts(AgentHarness& agent);

// Waits for a toast of `kind` reading `text`; it and the toasts before it are then forgotten.
::testing::AssertionResult toast_shown(AgentHarness& agent, std::string_view kind,
                                       std::string_view text);

// The keyboard, as WebDriver names its keys.
namespace keys {
inline constexpr std::string_view tab = "\uE004", enter = "\uE007", shift = "\uE008",
                                  escape = "\uE00C", space = " ", end = "\uE010", home = "\uE011",
                                  left = "\uE012", up = "\uE013", right = "\uE014", down = "\uE015";
}

// Presses `key` where the focus is (key actions, as from the keyboard), with `modifier` held
// when given.
void press(AgentHarness& agent, std::string_view key, std::string_view modifier = {});

// The data-testid of the element that has the focus ("" for none, or one without).
std::string focused_id(AgentHarness& agent);

// Presses Tab (Shift+Tab when `backwards`) until the element with test id `id` has the focus;
// false when it did not within `at_most` presses.
bool tab_to(AgentHarness& agent, std::string_view id, bool backwards = false, int at_most = 40);

// Types `text` into the element that has the focus.
void type_here(AgentHarness& agent, std::string_view text);

// A HOME paired with `server` (its token goes into the session's keyring, shared by every
// agent of the session): a 2-second tick, the shortest sync period, and an idle threshold the
// session's untouched input counter never reaches.
std::function<void(const std::filesystem::path&)> paired_with(testing::DevServerProcess& server);

}  // namespace quorvin::e2e
