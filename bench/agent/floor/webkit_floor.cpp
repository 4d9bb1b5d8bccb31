// The web engine's floor: the least a WebKitGTK program can be that shows one small local page
// in one window, with the engine's default settings. The start-up bench runs it beside the
// agent and judges the agent's memory and first paint against it. It writes "loaded" on
// standard output once the page has finished loading, then runs until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
        std::puts("loaded");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: webkit_floor PAGE.html\n", stderr);
        return 2;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 380, 640);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gchar* path = g_canonicalize_filename(argv[1], nullptr);
    gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    g_free(path);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
