#include "app/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "app/embedded_pages.hpp"
#include "app/version.hpp"
#include "app/web_policy.hpp"
#include "app/web_window.hpp"
#include "core/log.hpp"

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

struct GtkShell::Engine {
    WebKitWebContext* context = nullptr;
    GMainLoop* loop = nullptr;
};

namespace {

WebKitWebContext* new_web_context(const ShellOptions& options) {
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

GtkShell::GtkShell(const ShellOptions& options)
    : options_(options), engine_(std::make_unique<Engine>()) {
    engine_->loop = g_main_loop_new(nullptr, FALSE);
    windows_.push_back(std::make_unique<WebWindow>(*this, main_window_spec));
    windows_.push_back(std::make_unique<WebWindow>(*this, update_window_spec));
}

void GtkShell::load_pages() {
    if (engine_->context)
        return;
    engine_->context = new_web_context(options_);
    auto* main = static_cast<WebWindow*>(window("main"));
    main->attach_page(engine_->context, nullptr, options_.automation);
    static_cast<WebWindow*>(window("update"))
        ->attach_page(engine_->context, main->view(), options_.automation);

    if (options_.automation) {
        // WebKitWebDriver drives the main window's own view; nothing else is automatable.
        webkit_web_context_set_automation_allowed(engine_->context, TRUE);
        g_signal_connect(
            engine_->context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                const std::string name(app_name);
                webkit_application_info_set_name(info, name.c_str());
                webkit_application_info_set_version(info, 0, 1, 12);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(
                    session, "create-web-view",
                    G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                        auto* main =
                            static_cast<WebWindow*>(static_cast<GtkShell*>(shell)->window("main"));
                        return main->view();
                    }),
                    self);
            }),
            this);
    }
}

GtkShell::~GtkShell() {
    windows_.clear();
    g_main_loop_unref(engine_->loop);
    if (engine_->context)
        g_object_unref(engine_->context);
}

AppWindow* GtkShell::window(std::string_view label) {
    for (auto& window : windows_) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

Status GtkShell::emit(std::string_view event, const Json& payload) {
    for (auto& window : windows_) {
        if (auto sent = window->emit(event, payload); !sent)
            return sent;
    }
    return {};
}

void GtkShell::run_on_main_thread(std::function<void()> task) {
    main_thread_.post(std::move(task));
}

void GtkShell::exit(int code) {
    main_thread_.post([this, code] {
        exit_code_ = code;
        g_main_loop_quit(engine_->loop);
    });
}

int GtkShell::run_event_loop() {
    g_main_loop_run(engine_->loop);
    return exit_code_;
}

}  // namespace quorvin
