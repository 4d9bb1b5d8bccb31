#include "window/window_program.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "core/log.hpp"
#include "core/version.hpp"
#include "window/embedded_pages.hpp"
#include "window/web_policy.hpp"
#include "window/web_window.hpp"

namespace quorvin {
namespace {

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto path = app_file_path(uri ? uri : "");
    const EmbeddedFile* file = path ? find_embedded_file(*path) : nullptr;
    if (!file) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The files are part of the program: the stream reads them in place, nothing is copied.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        file->data.data(), static_cast<gssize>(file->data.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->data.size()));
    const std::string mime(mime_type_for(file->path));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string csp(content_security_policy);
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

struct WindowProgram::Engine {
    WebKitWebContext* context = nullptr;
};

namespace {

WebKitWebContext* new_web_context(const WindowProgramOptions& options) {
    WebKitWebsiteDataManager* data = nullptr;
    if (options.web_data_dir) {
        const std::string base = options.web_data_dir->string();
        const std::string cache = (*options.web_data_dir / "cache").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                               "base-cache-directory", cache.c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    // The pages come from memory: no web cache is worth keeping.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);

    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return context;
}

}  // namespace

WindowProgram::WindowProgram(const WindowProgramOptions& options, int channel)
    : options_(options), channel_(channel), engine_(std::make_unique<Engine>()) {
    windows_.push_back(std::make_unique<WebWindow>(*this, main_window_spec));
    windows_.push_back(std::make_unique<WebWindow>(*this, update_window_spec));
    g_unix_fd_add(channel_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_channel,
                  this);
    report_visibility();
}

void WindowProgram::start_engine() {
    if (!engine_->context)
        engine_->context = new_web_context(options_);
}

void WindowProgram::load_pages() {
    if (window("main")->view())
        return;
    start_engine();
    WebWindow* main = window("main");
    WebWindow* update = window("update");
    // The main page's load starts the web process: first, before anything else is set up here.
    // The update window's page waits for the main page (see page_loaded): both share one web
    // process, where it would delay the main page's first paint. A shown window loads at once.
    main->attach_page(engine_->context, nullptr, options_.automation);
    main->load_page();
    update->attach_page(engine_->context, main->view(), options_.automation);
    if (gtk_widget_get_visible(GTK_WIDGET(update->gtk_window())))
        update->load_page();

    if (options_.automation) {
        // WebKitWebDriver drives the main window's own view; nothing else is automatable.
        webkit_web_context_set_automation_allowed(engine_->context, TRUE);
        g_signal_connect(
            engine_->context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                const std::string name(app_name);
                webkit_application_info_set_name(info, name.c_str());
                webkit_application_info_set_version(info, app_version_major, app_version_minor,
                                                    app_version_patch);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(
                    session, "create-web-view",
                    G_CALLBACK(+[](WebKitAutomationSession*, gpointer program) -> WebKitWebView* {
                        return static_cast<WindowProgram*>(program)->window("main")->view();
                    }),
                    self);
            }),
            this);
    }
}

WindowProgram::~WindowProgram() {
    windows_.clear();
    if (engine_->context)
        g_object_unref(engine_->context);
}

WebWindow* WindowProgram::window(std::string_view label) {
    for (auto& window : windows_) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

void WindowProgram::forward_command(std::string_view window, std::uint64_t document, const Json& id,
                                    const std::string& name, Json args) {
    send_message(channel_, {{"t", "invoke"},
                            {"w", window},
                            {"d", document},
                            {"id", id},
                            {"name", name},
                            {"args", std::move(args)}});
}

void WindowProgram::report_visibility() {
    bool any = false;
    for (auto& window : windows_)
        any = any || gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()));
    if (reported_visible_ == any)
        return;
    reported_visible_ = any;
    send_message(channel_, {{"t", "visible"}, {"any", any}});
}

void WindowProgram::page_loaded(std::string_view label) {
    if (label == "main")
        window("update")->load_page();
}

gboolean WindowProgram::on_channel(gint fd, GIOCondition, gpointer self) {
    auto& program = *static_cast<WindowProgram*>(self);
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;
    if (n <= 0) {
        // The agent released this process or ended: nothing here outlives it.
        log::get().info("window.process: the agent closed the channel");
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
        ::_exit(0);
    }
    for (const Json& message : program.reader_.feed(std::string_view(buffer, std::size_t(n))))
        program.handle(message);
    return G_SOURCE_CONTINUE;
}

void WindowProgram::handle(const Json& message) {
    const std::string type = message.value("t", "");
    const std::string label = message.contains("w") && message["w"].is_string()
                                  ? message["w"].get<std::string>()
                                  : std::string();
    WebWindow* target = label.empty() ? nullptr : window(label);
    if (type == "answer") {
        if (target)
            target->answer(message.value("d", std::uint64_t{0}), message.value("id", Json()),
                           message.value("v", Json()), message.value("ok", false));
    } else if (type == "op") {
        bool ok = target != nullptr;
        const Json value = target ? window_op(*target, message.value("op", ""), ok)
                                  : Json(fmt::format("no window `{}`", label));
        send_message(
            channel_,
            {{"t", "reply"}, {"rid", message.value("rid", Json())}, {"ok", ok}, {"v", value}});
    } else if (type == "emit") {
        const std::string event = message.value("e", "");
        const Json payload = message.value("p", Json());
        for (auto& window : windows_) {
            if (!target || window.get() == target)
                window->emit(event, payload);
        }
    }
}

Json WindowProgram::window_op(WebWindow& window, std::string_view op, bool& ok) {
    Status done;
    if (op == "show")
        done = window.show();
    else if (op == "hide")
        done = window.hide();
    else if (op == "focus")
        done = window.set_focus();
    else if (op == "center")
        done = window.center();
    else if (op == "visible")
        return gtk_widget_get_visible(GTK_WIDGET(window.gtk_window())) != FALSE;
    else
        done = fail("unknown window operation `{}`", op);
    ok = done.has_value();
    return ok ? Json() : Json(done.error().message());
}

int WindowProgram::run_event_loop() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace quorvin
