#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace quorvin::e2e {

// A WebDriver error answer ("no such element", "javascript error", a timeout...).
struct WebDriverError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The WebDriver REST protocol (classic, not BiDi) over HTTP with libcurl: just what the
// scenarios use. Every request has a time limit, so a stuck engine fails the test instead of
// hanging it.
class WebDriver {
  public:
    explicit WebDriver(std::string base_url) : base_(std::move(base_url)) {}

    // GET /status answered ready.
    bool ready();

    // Starts the program at `binary` with `args` as the browser and keeps its session. The
    // engine can take well over half a minute to come up on a busy two-core machine.
    void new_session(const std::string& binary, const Json& args,
                     std::chrono::seconds timeout = std::chrono::seconds(120));
    void delete_session();
    bool has_session() const { return !session_.empty(); }

    // Runs `script` in the page (its `arguments` are `args`) and answers its return value.
    Json execute(std::string_view script, const Json& args = Json::array());
    // The same for a script that calls arguments[arguments.length - 1] with its result.
    Json execute_async(std::string_view script, const Json& args = Json::array());

    std::string current_url();
    std::string title();
    // A PNG of the current browsing context's viewport.
    std::string screenshot_png();

    // Element reference of the first match of a CSS selector; throws when there is none.
    Json find(std::string_view css);
    void click(const Json& element);
    void send_keys(const Json& element, std::string_view text);
    // Switches script and element calls into a frame (an element reference), or back to the top.
    void switch_to_frame(const Json& element);
    void switch_to_top();

    // Every web view of the program is a window of the session (the agent's main and update
    // windows). Switching changes where script and element calls go; it neither shows nor
    // focuses the window.
    std::string window_handle();
    std::vector<std::string> window_handles();
    void switch_to_window(std::string_view handle);

    // Raw request on the session: "POST", "/url", {...} -> the "value" member of the answer.
    Json session_request(std::string_view method, std::string_view path, const Json& body,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

  private:
    Json request(std::string_view method, const std::string& url, const Json* body,
                 std::chrono::milliseconds timeout);

    std::string base_;
    std::string session_;
};

}  // namespace quorvin::e2e
