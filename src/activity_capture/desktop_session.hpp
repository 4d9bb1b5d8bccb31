#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin::activity {

enum class SessionKind { x11, wayland };
// The desktop families whose compositors offer different capture sources.
enum class Desktop { gnome, kde, wlroots, other };

struct DesktopSession {
    SessionKind kind = SessionKind::x11;
    Desktop desktop = Desktop::other;

    bool operator==(const DesktopSession&) const = default;
};

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

// From XDG_SESSION_TYPE, WAYLAND_DISPLAY and XDG_CURRENT_DESKTOP. A session that says "x11"
// stays X11 even with a Wayland socket around (a nested compositor); one that says nothing is
// Wayland when WAYLAND_DISPLAY is set.
DesktopSession detect_desktop_session(const EnvLookup& env);

// "x11" or "wayland"; "gnome", "kde", "wlroots" or "other".
std::string_view session_kind_name(SessionKind kind);
std::string_view desktop_name(Desktop desktop);

}  // namespace quorvin::activity
