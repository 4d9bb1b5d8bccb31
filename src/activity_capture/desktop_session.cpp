#include "activity_capture/desktop_session.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ranges>

namespace quorvin::activity {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// XDG_CURRENT_DESKTOP is a colon-separated list, most specific first ("ubuntu:GNOME").
Desktop desktop_from(std::string_view current) {
    static constexpr std::array wlroots_desktops{
        std::string_view("sway"),  std::string_view("wlroots"), std::string_view("hyprland"),
        std::string_view("river"), std::string_view("wayfire"), std::string_view("labwc"),
        std::string_view("niri"),  std::string_view("dwl")};
    for (const auto part : std::views::split(current, ':')) {
        const std::string name = lower(std::string_view(part.begin(), part.end()));
        if (name == "gnome" || name == "gnome-classic" || name == "unity")
            return Desktop::gnome;
        if (name == "kde")
            return Desktop::kde;
        if (std::ranges::find(wlroots_desktops, name) != wlroots_desktops.end())
            return Desktop::wlroots;
    }
    return Desktop::other;
}

}  // namespace

EnvLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

DesktopSession detect_desktop_session(const EnvLookup& env) {
    const std::string type = lower(env("XDG_SESSION_TYPE").value_or(""));
    const bool has_socket = !env("WAYLAND_DISPLAY").value_or("").empty();
    DesktopSession session;
    if (type == "wayland" || (type != "x11" && has_socket))
        session.kind = SessionKind::wayland;
    session.desktop = desktop_from(env("XDG_CURRENT_DESKTOP").value_or(""));
    return session;
}

std::string_view session_kind_name(SessionKind kind) {
    return kind == SessionKind::wayland ? "wayland" : "x11";
}

std::string_view desktop_name(Desktop desktop) {
    switch (desktop) {
        case Desktop::gnome:
            return "gnome";
        case Desktop::kde:
            return "kde";
        case Desktop::wlroots:
            return "wlroots";
        case Desktop::other:
            return "other";
    }
    return "other";
}

}  // namespace quorvin::activity
