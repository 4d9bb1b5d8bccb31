#include "support/notification_recorder.hpp"

namespace quorvin::testing {
namespace {

constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>)xml";

}  // namespace

NotificationRecorder::NotificationRecorder()
    : service_("org.freedesktop.Notifications", {{"/org/freedesktop/Notifications",
                                                  introspection,
                                                  {on_call, nullptr, nullptr, {}},
                                                  this}}) {}

void NotificationRecorder::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant* parameters,
                                   GDBusMethodInvocation* call, gpointer self) {
    auto& recorder = *static_cast<NotificationRecorder*>(self);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        g_dbus_method_invocation_return_value(call, g_variant_new_parsed("(@as ['body'],)"));
        return;
    }
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariant* hints = nullptr;
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, nullptr, &icon, &summary, &body,
                  nullptr, &hints, nullptr);
    const gchar* desktop_entry = nullptr;
    g_variant_lookup(hints, "desktop-entry", "&s", &desktop_entry);
    Shown shown{app, icon, desktop_entry ? desktop_entry : "", summary, body};
    g_variant_unref(hints);
    std::size_t id = 0;
    {
        std::lock_guard lock(recorder.mutex_);
        recorder.shown_.push_back(std::move(shown));
        id = recorder.shown_.size();
    }
    recorder.arrived_.notify_all();
    g_dbus_method_invocation_return_value(call, g_variant_new("(u)", static_cast<guint32>(id)));
}

std::vector<NotificationRecorder::Shown> NotificationRecorder::wait_for(
    std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return shown_.size() >= count; });
    return shown_;
}

}  // namespace quorvin::testing
