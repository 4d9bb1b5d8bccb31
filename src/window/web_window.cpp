#include "window/web_window.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "core/log.hpp"
#include "window/bridge_scripts.hpp"
#include "window/desktop_font.hpp"
#include "window/web_policy.hpp"

namespace quorvin {
namespace {

// JSON text for the page; invalid UTF-8 from a server or a window title must not throw here.
std::string to_js(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Runs the answer function in the bridge world; the text travels as an argument, never as
// script source.
void deliver(WebKitWebView* view, const std::string& text) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "text", g_variant_new_string(text.c_str()));
    const std::string body(bridge_answer_script);
    const std::string world(bridge_world);
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1,
                                                   g_variant_dict_end(&arguments), world.c_str(),
                                                   nullptr, nullptr, nullptr, nullptr);
}

WebKitSettings* page_settings(bool automation) {
    WebKitSettings* settings = webkit_settings_new();
    // Software rendering: the pages are small, and GPU buffers cost more memory than they save
    // time (and there is no GPU under Xvfb).
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
    follow_desktop_font(settings, gtk_settings_get_default());
    return settings;
}

void add_bridge(WebKitUserContentManager* content) {
    // Injected only into the top frame of the application's own pages.
    const std::string pattern = std::string(app_origin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    const std::string page_source(bridge_page_script);
    WebKitUserScript* page =
        webkit_user_script_new(page_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_script_unref(page);

    const std::string world(bridge_world);
    const std::string world_source(bridge_world_script);
    WebKitUserScript* isolated = webkit_user_script_new_for_world(
        world_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow, nullptr);
    webkit_user_content_manager_add_script(content, isolated);
    webkit_user_script_unref(isolated);

    const std::string handler(bridge_handler);
    webkit_user_content_manager_register_script_message_handler_in_world(content, handler.c_str(),
                                                                         world.c_str());
}

// A member's text, or "" when it is missing or of another type: nothing a page sends may throw
// out of the engine's callback.
std::string text_member(const Json& request, const char* name) {
    const auto it = request.find(name);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int logical_pixels(const Json& value) {
    if (!value.is_number())
        return -1;
    const double number = value.get<double>();
    if (!std::isfinite(number) || number < 1 || number > 100000)
        return -1;
    return static_cast<int>(std::lround(number));
}

}  // namespace

WebWindow::WebWindow(WindowHost& host, const WindowSpec& spec)
    : host_(host), label_(spec.label), page_(spec.page) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, "Quorvin");
    gtk_window_set_default_size(window_, spec.width, spec.height);
    set_min_size(spec.min_width, spec.min_height);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    // Closing only hides: no window is ever destroyed, so closing never ends the process.
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    // The agent ends this process once every window has stayed hidden for a while.
    const auto report =
        +[](GtkWidget*, gpointer host) { static_cast<WindowHost*>(host)->report_visibility(); };
    g_signal_connect_after(window_, "show", G_CALLBACK(report), &host_);
    g_signal_connect_after(window_, "hide", G_CALLBACK(report), &host_);
}

void WebWindow::attach_page(WebKitWebContext* context, WebKitWebView* related, bool automation) {
    content_ = webkit_user_content_manager_new();
    add_bridge(content_);
    g_signal_connect(content_, "script-message-received::quorvin", G_CALLBACK(on_message), this);

    WebKitSettings* settings = page_settings(automation);
    // A related view shares the first view's web process (and its automation flag): one engine
    // process for both windows.
    view_ = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                   "user-content-manager", content_, "settings",
                                                   settings, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                   "user-content-manager", content_, "settings",
                                                   settings, "is-controlled-by-automation",
                                                   automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    if (!automation) {
        // No "Reload" or "Inspect Element": the pages are the application, not a web site.
        g_signal_connect(
            view_, "context-menu",
            G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                           gpointer) -> gboolean { return TRUE; }),
            nullptr);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
}

void WebWindow::load_page() {
    if (!view_ || page_requested_)
        return;
    page_requested_ = true;
    webkit_web_view_load_uri(view_, app_page_uri(page_).c_str());
}

WebWindow::~WebWindow() {
    if (view_) {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_unref(content_);
    }
    g_signal_handlers_disconnect_by_data(window_, &host_);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
}

void WebWindow::set_min_size(int width, int height) {
    GdkGeometry geometry{};
    geometry.min_width = width;
    geometry.min_height = height;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

Status WebWindow::show() {
    return host_.main_thread().call([this]() -> Status {
        load_page();
        gtk_widget_show(GTK_WIDGET(window_));
        return {};
    });
}

Status WebWindow::hide() {
    return host_.main_thread().call([this]() -> Status {
        gtk_widget_hide(GTK_WIDGET(window_));
        return {};
    });
}

Status WebWindow::set_focus() {
    return host_.main_thread().call([this]() -> Status {
        gtk_window_present(window_);
        return {};
    });
}

Status WebWindow::center() {
    return host_.main_thread().call([this]() -> Status {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor)
            return fail("no monitor to centre the window on");
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        gtk_window_move(window_, area.x + (area.width - width) / 2,
                        area.y + (area.height - height) / 2);
        return {};
    });
}

Result<bool> WebWindow::is_visible() {
    return host_.main_thread().call(
        [this]() -> Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; });
}

Status WebWindow::emit(std::string_view event, const Json& payload) {
    std::string script = fmt::format("window.quorvin && window.quorvin.__emit({}, {});",
                                     to_js(Json(std::string(event))), to_js(payload));
    return host_.main_thread().call([this, script = std::move(script)]() -> Status {
        const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        if (!uri || !is_app_uri(uri))
            return {};  // no application page to deliver to
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        return {};
    });
}

// The message's text is copied out here, while the engine holds its JavaScript value: nothing of
// the engine's JavaScript context is kept across a command.
void WebWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                           gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    static_cast<WebWindow*>(self)->handle_message(text ? text : "");
    g_free(text);
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& window = *static_cast<WebWindow*>(self);
    if (event == WEBKIT_LOAD_COMMITTED)
        ++window.document_;
    else if (event == WEBKIT_LOAD_FINISHED)
        window.host_.page_loaded(window.label_);
}

void WebWindow::answer(std::uint64_t document, const Json& id, const Json& value, bool ok) {
    Json message = Json::object();
    message["id"] = id;
    message["ok"] = ok;
    message[ok ? "value" : "error"] = value;
    host_.main_thread().post([this, document, text = to_js(message)] {
        if (!view_ || document != document_) {
            log::get().debug("answer dropped: the page that asked has gone");
            return;
        }
        deliver(view_, text);
    });
}

void WebWindow::handle_message(const std::string& text) {
    const std::uint64_t document = document_;
    const Json request = Json::parse(text, nullptr, false);
    const Json id = request.is_object() && request.contains("id") ? request["id"] : Json();
    if (!request.is_object()) {
        answer(document, id, "malformed request", false);
        return;
    }
    // Only the application's own pages may reach the program. The bridge is injected nowhere
    // else, and navigation elsewhere is refused, but the sender is checked here all the same.
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || !is_app_uri(uri)) {
        log::get().warn("bridge request refused from {}", uri ? uri : "<no page>");
        answer(document, id, "refused: the page is not part of the application", false);
        return;
    }
    const std::string kind = text_member(request, "kind");
    if (kind == "invoke") {
        const std::string name = text_member(request, "name");
        Json args = request.contains("args") ? request["args"] : Json::object();
        host_.forward_command(label_, document, id, name, std::move(args));
    } else if (kind == "window") {
        bool ok = true;
        const Json value = window_request(request, ok);
        answer(document, id, value, ok);
    } else if (kind == "open") {
        const std::string url = text_member(request, "url");
        if (!is_external_link(url)) {
            answer(document, id, "only http and https addresses open in the browser", false);
            return;
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            const std::string why = error ? error->message : "unknown error";
            g_clear_error(&error);
            answer(document, id, fmt::format("opening {} failed: {}", url, why), false);
            return;
        }
        answer(document, id, nullptr, true);
    } else {
        answer(document, id, fmt::format("unknown request `{}`", kind), false);
    }
}

Json WebWindow::window_request(const Json& request, bool& ok) {
    const std::string op = text_member(request, "op");
    if (op == "innerSize") {
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        return Json{{"width", width}, {"height", height}};
    }
    const int width = logical_pixels(request.value("width", Json()));
    const int height = logical_pixels(request.value("height", Json()));
    if ((op == "setSize" || op == "setMinSize") && (width < 0 || height < 0)) {
        ok = false;
        return "width and height must be positive numbers of logical pixels";
    }
    if (op == "setSize") {
        gtk_window_resize(window_, width, height);
        return nullptr;
    }
    if (op == "setMinSize") {
        set_min_size(width, height);
        return nullptr;
    }
    ok = false;
    return fmt::format("unknown window operation `{}`", op);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Nothing is ever downloaded through the pages.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = target ? target : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // The web view goes nowhere else; a link the user followed opens in the browser instead.
    if (is_external_link(uri) && webkit_navigation_action_is_user_gesture(action)) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
            log::get().warn("opening {} failed: {}", uri, error ? error->message : "");
            g_clear_error(&error);
        }
    } else {
        log::get().warn("navigation to {} refused", uri);
    }
    return TRUE;
}

void WebWindow::on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer self) {
    auto& window = *static_cast<WebWindow*>(self);
    const auto now = std::chrono::steady_clock::now();
    // A page that takes its engine down at every load would otherwise reload forever.
    if (window.last_reload_ && now - *window.last_reload_ < std::chrono::seconds(10)) {
        log::get().error("web process of window {} ended again (reason {}); not reloading",
                         window.label_, static_cast<int>(reason));
        return;
    }
    window.last_reload_ = now;
    log::get().warn("web process of window {} ended (reason {}); reloading", window.label_,
                    static_cast<int>(reason));
    webkit_web_view_reload(view);
}

}  // namespace quorvin
