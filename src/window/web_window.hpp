#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "window/window_host.hpp"

namespace quorvin {

// What a window shows and how big it is (logical pixels).
struct WindowSpec {
    std::string_view label;
    std::string_view page;
    int width, height;
    int min_width, min_height;
};

inline constexpr WindowSpec main_window_spec{"main", "index.html", 380, 640, 320, 480};
inline constexpr WindowSpec update_window_spec{"update", "update.html", 520, 500, 360, 420};

// One top-level window holding one web view that shows an application page. Created hidden and
// centred; a close request hides it, so it lives until the process ends.
class WebWindow final {
  public:
    // The window alone; its page comes with attach_page.
    WebWindow(WindowHost& host, const WindowSpec& spec);
    // Puts the web view in the window. `related` (the first window's view) shares its web
    // process with this one.
    void attach_page(WebKitWebContext* context, WebKitWebView* related, bool automation);
    // Loads the window's page, once.
    void load_page();
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    std::string_view label() const { return label_; }
    WebKitWebView* view() const { return view_; }
    GtkWindow* gtk_window() const { return window_; }

    Status show();
    Status hide();
    Status set_focus();
    Status center();
    Result<bool> is_visible();
    Status emit(std::string_view event, const Json& payload);

    // Sends {"id","ok","value"|"error"} back to the document that asked, from any thread; an
    // answer for a document that has since gone is dropped.
    void answer(std::uint64_t document, const Json& id, const Json& value, bool ok);

  private:
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                           gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);

    void handle_message(const std::string& text);
    Json window_request(const Json& request, bool& ok);
    void set_min_size(int width, int height);

    WindowHost& host_;
    std::string label_;
    std::string page_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> last_reload_;
    // Counts the documents the view has committed; main thread only.
    std::uint64_t document_ = 0;
    bool page_requested_ = false;
};

}  // namespace quorvin
