#include "support/stand_in_logind.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include "support/eventually.hpp"

namespace quorvin::testing {
namespace {

constexpr const char* manager_xml = R"xml(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession">
      <arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="GetSessionByPID">
      <arg type="u" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
</node>)xml";

constexpr const char* manager_path = "/org/freedesktop/login1";

}  // namespace

void StandInLogind::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                            gpointer self) {
    auto& logind = *static_cast<StandInLogind*>(self);
    if (g_strcmp0(method, "GetSession") == 0) {
        const gchar* id = nullptr;
        g_variant_get(parameters, "(&s)", &id);
        if (logind.session_id_ != id) {
            g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.login1.NoSuchSession",
                                                       "No session by this id");
            return;
        }
        g_dbus_method_invocation_return_value(call,
                                              g_variant_new("(o)", logind.session_path().c_str()));
    } else if (g_strcmp0(method, "GetSessionByPID") == 0) {
        g_dbus_method_invocation_return_value(call,
                                              g_variant_new("(o)", logind.session_path().c_str()));
    } else if (g_strcmp0(method, "Inhibit") == 0) {
        const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        int ends[2];
        if (g_strcmp0(what, "sleep") != 0 || g_strcmp0(mode, "delay") != 0 ||
            ::pipe2(ends, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(
                call, "org.freedesktop.DBus.Error.InvalidArgs", "only delay locks for sleep");
            return;
        }
        {
            std::lock_guard lock(logind.mutex_);
            logind.inhibitor_ends_.push_back(ends[0]);
        }
        GUnixFDList* handed = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the fd
        g_dbus_method_invocation_return_value_with_unix_fd_list(call, g_variant_new("(h)", 0),
                                                                handed);
        g_object_unref(handed);
    }
}

StandInLogind::StandInLogind(const std::string& address, std::string session_id)
    : session_id_(std::move(session_id)),
      service_("org.freedesktop.login1",
               {{manager_path, manager_xml, {on_call, nullptr, nullptr, {}}, this}}, address) {}

StandInLogind::~StandInLogind() {
    for (const int end : inhibitor_ends_)
        ::close(end);
}

std::string StandInLogind::session_path() const {
    return "/org/freedesktop/login1/session/" + session_id_;
}

void StandInLogind::emit(const std::string& path, const char* interface, const char* signal,
                         GVariant* parameters) {
    g_dbus_connection_emit_signal(service_.connection(), nullptr, path.c_str(), interface, signal,
                                  parameters, nullptr);
    g_dbus_connection_flush_sync(service_.connection(), nullptr, nullptr);
}

void StandInLogind::prepare_for_sleep(bool starting) {
    emit(manager_path, "org.freedesktop.login1.Manager", "PrepareForSleep",
         g_variant_new("(b)", starting));
}

void StandInLogind::lock_session() {
    emit(session_path(), "org.freedesktop.login1.Session", "Lock", nullptr);
}

void StandInLogind::unlock_session() {
    emit(session_path(), "org.freedesktop.login1.Session", "Unlock", nullptr);
}

int StandInLogind::inhibitors_held() {
    std::lock_guard lock(mutex_);
    int held = 0;
    for (const int end : inhibitor_ends_) {
        pollfd watched{.fd = end, .events = POLLIN, .revents = 0};
        // The taker closing its end shows as a hang-up on ours.
        if (::poll(&watched, 1, 0) == 0)
            ++held;
    }
    return held;
}

bool StandInLogind::wait_for_inhibitors(int count, std::chrono::milliseconds timeout) {
    return eventually([&] { return inhibitors_held() == count; }, timeout);
}

}  // namespace quorvin::testing
