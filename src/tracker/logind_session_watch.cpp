#include "tracker/logind_session_watch.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "core/bus_connection.hpp"
#include "core/log.hpp"

namespace quorvin {
namespace {

constexpr const char* logind_name = "org.freedesktop.login1";
constexpr const char* logind_path = "/org/freedesktop/login1";
constexpr const char* manager_interface = "org.freedesktop.login1.Manager";
constexpr const char* session_interface = "org.freedesktop.login1.Session";
constexpr const char* screen_saver_interfaces[] = {"org.freedesktop.ScreenSaver",
                                                   "org.gnome.ScreenSaver"};

}  // namespace

struct LogindSessionWatch::Listener {
    Listener() : context(g_main_context_new()), loop(g_main_loop_new(context, FALSE)) {}
    ~Listener() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void run();
    void quit();
    void take_inhibitor();
    void release_inhibitor();
    void follow_session();
    void forget_session();

    static void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar*, GVariant* parameters, gpointer self);
    static void on_session_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* signal, GVariant*, gpointer self);
    static void on_screen_saver(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer self);
    static void on_logind_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void on_logind_vanished(GDBusConnection*, const gchar*, gpointer self);

    std::function<void(SessionEvent)> on_event;
    std::promise<void> listening;
    GMainContext* context;
    GMainLoop* loop;
    // Touched on the listener's thread only.
    GDBusConnection* system = nullptr;
    GDBusConnection* session = nullptr;
    guint session_signals = 0;
    int inhibitor = -1;
    bool asleep = false;
};

void LogindSessionWatch::Listener::on_prepare_for_sleep(GDBusConnection*, const gchar*,
                                                        const gchar*, const gchar*, const gchar*,
                                                        GVariant* parameters, gpointer self) {
    auto& listener = *static_cast<Listener*>(self);
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    if (starting) {
        listener.asleep = true;
        listener.on_event(SessionEvent::sleeping);
        // The segment is closed: the machine may go.
        listener.release_inhibitor();
    } else {
        listener.asleep = false;
        listener.on_event(SessionEvent::resumed);
        listener.take_inhibitor();
    }
}

void LogindSessionWatch::Listener::on_session_signal(GDBusConnection*, const gchar*, const gchar*,
                                                     const gchar*, const gchar* signal, GVariant*,
                                                     gpointer self) {
    auto& listener = *static_cast<Listener*>(self);
    if (g_strcmp0(signal, "Lock") == 0)
        listener.on_event(SessionEvent::locked);
    else if (g_strcmp0(signal, "Unlock") == 0)
        listener.on_event(SessionEvent::unlocked);
}

void LogindSessionWatch::Listener::on_screen_saver(GDBusConnection*, const gchar*, const gchar*,
                                                   const gchar*, const gchar*, GVariant* parameters,
                                                   gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    static_cast<Listener*>(self)->on_event(active ? SessionEvent::locked : SessionEvent::unlocked);
}

void LogindSessionWatch::Listener::on_logind_appeared(GDBusConnection*, const gchar*, const gchar*,
                                                      gpointer self) {
    auto& listener = *static_cast<Listener*>(self);
    // The session first: once the inhibitor is held, its signals are already subscribed.
    listener.follow_session();
    if (!listener.asleep)
        listener.take_inhibitor();
}

void LogindSessionWatch::Listener::on_logind_vanished(GDBusConnection*, const gchar*,
                                                      gpointer self) {
    auto& listener = *static_cast<Listener*>(self);
    listener.release_inhibitor();
    listener.forget_session();
    // Nobody is left to say the machine woke up: do not stay asleep for ever.
    if (listener.asleep) {
        listener.asleep = false;
        listener.on_event(SessionEvent::resumed);
    }
}

void LogindSessionWatch::Listener::take_inhibitor() {
    if (inhibitor >= 0 || !system)
        return;
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        system, logind_name, logind_path, manager_interface, "Inhibit",
        g_variant_new("(ssss)", "sleep", "Quorvin", "Ending the tracked time before sleeping",
                      "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &error);
    if (reply && fds) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        inhibitor = g_unix_fd_list_get(fds, index, &error);  // a duplicate of our own
    }
    if (inhibitor < 0) {
        log::get(log::tracker)
            .debug("no sleep inhibitor: {}", error ? error->message : "no descriptor");
    }
    g_clear_error(&error);
    if (reply)
        g_variant_unref(reply);
    if (fds)
        g_object_unref(fds);
}

void LogindSessionWatch::Listener::release_inhibitor() {
    if (inhibitor >= 0)
        ::close(inhibitor);
    inhibitor = -1;
}

void LogindSessionWatch::Listener::follow_session() {
    forget_session();
    const auto call = [&](const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(system, logind_name, logind_path, manager_interface,
                                           method, args, G_VARIANT_TYPE("(o)"),
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    };
    const char* id = g_getenv("XDG_SESSION_ID");
    GVariant* reply = id && *id ? call("GetSession", g_variant_new("(s)", id)) : nullptr;
    if (!reply)
        reply = call("GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(::getpid())));
    if (!reply) {
        log::get(log::tracker).info("no logind session: locking is heard from the screen saver");
        return;
    }
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    session_signals = g_dbus_connection_signal_subscribe(
        system, logind_name, session_interface, nullptr, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_session_signal, this, nullptr);
    g_variant_unref(reply);
}

void LogindSessionWatch::Listener::forget_session() {
    if (session_signals)
        g_dbus_connection_signal_unsubscribe(system, session_signals);
    session_signals = 0;
}

void LogindSessionWatch::Listener::run() {
    g_main_context_push_thread_default(context);
    auto& log = log::get(log::tracker);
    std::string why;
    system = new_bus_connection(G_BUS_TYPE_SYSTEM, &why);
    guint logind_watch = 0;
    if (system) {
        g_dbus_connection_signal_subscribe(
            system, logind_name, manager_interface, "PrepareForSleep", logind_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, this, nullptr);
        logind_watch =
            g_bus_watch_name_on_connection(system, logind_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_logind_appeared, on_logind_vanished, this, nullptr);
    } else {
        log.info("no system bus ({}): a sleep is found from the gap between samples", why);
    }
    session = new_bus_connection(G_BUS_TYPE_SESSION, &why);
    if (session) {
        for (const char* interface : screen_saver_interfaces) {
            g_dbus_connection_signal_subscribe(session, nullptr, interface, "ActiveChanged",
                                               nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                               on_screen_saver, this, nullptr);
        }
    }

    // The bus handles a connection's messages in order: once a call is answered, the match
    // rules sent before it are in place.
    for (GDBusConnection* connection : {system, session}) {
        if (!connection)
            continue;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
    }
    listening.set_value();

    g_main_loop_run(loop);

    if (logind_watch)
        g_bus_unwatch_name(logind_watch);
    release_inhibitor();
    for (GDBusConnection* connection : {system, session}) {
        if (!connection)
            continue;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context);
}

void LogindSessionWatch::Listener::quit() {
    // Queued on the listener's context, so it is seen by its loop even before the loop runs.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
}

LogindSessionWatch::LogindSessionWatch() : listener_(std::make_unique<Listener>()) {}

LogindSessionWatch::~LogindSessionWatch() {
    if (thread_.joinable()) {
        listener_->quit();
        thread_.join();
    }
}

void LogindSessionWatch::start(std::function<void(SessionEvent)> on_event) {
    if (thread_.joinable())
        return;
    listener_->on_event = std::move(on_event);
    auto listening = listener_->listening.get_future();
    thread_ = std::jthread([listener = listener_.get()] { listener->run(); });
    // Bounded: a bus that does not answer must not hold up the start of the program.
    listening.wait_for(std::chrono::seconds(5));
}

}  // namespace quorvin
