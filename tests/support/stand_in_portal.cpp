#include "support/stand_in_portal.hpp"

namespace quorvin::testing {
namespace {

constexpr const char* read_xml = R"xml(
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>)xml";
constexpr const char* read_one_xml = R"xml(
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>)xml";
constexpr const char* settings_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";

std::string settings_introspection(bool read_one) {
    return std::string(R"xml(<node><interface name="org.freedesktop.portal.Settings">)xml") +
           read_xml + (read_one ? read_one_xml : "") +
           R"xml(<signal name="SettingChanged">
      <arg type="s"/><arg type="s"/><arg type="v"/>
    </signal></interface></node>)xml";
}

}  // namespace

StandInSettingsPortal::StandInSettingsPortal(std::optional<std::uint32_t> scheme, bool read_one,
                                             std::string address)
    : scheme_(scheme ? std::int64_t(*scheme) : -1),
      xml_(settings_introspection(read_one)),
      service_("org.freedesktop.portal.Desktop",
               {{settings_path, xml_.c_str(), {on_call, nullptr, nullptr, {}}, this}},
               std::move(address)) {}

void StandInSettingsPortal::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* method, GVariant* parameters,
                                    GDBusMethodInvocation* call, gpointer self) {
    auto& portal = *static_cast<StandInSettingsPortal*>(self);
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &name_space, &key);
    const std::int64_t scheme = portal.scheme_.load();
    if (g_strcmp0(name_space, "org.freedesktop.appearance") != 0 ||
        g_strcmp0(key, "color-scheme") != 0 || scheme < 0) {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
        return;
    }
    GVariant* value = g_variant_new_uint32(std::uint32_t(scheme));
    // Read answers the value wrapped in one more variant.
    if (g_strcmp0(method, "Read") == 0)
        value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
}

void StandInSettingsPortal::set_scheme(std::uint32_t scheme) {
    scheme_ = scheme;
    g_dbus_connection_emit_signal(service_.connection(), nullptr, settings_path, settings_interface,
                                  "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
    g_dbus_connection_flush_sync(service_.connection(), nullptr, nullptr);
}

}  // namespace quorvin::testing
