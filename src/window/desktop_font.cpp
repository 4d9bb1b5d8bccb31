#include "window/desktop_font.hpp"

#include <pango/pango.h>

#include <memory>

#include "core/text.hpp"

namespace quorvin {
namespace {

void apply(GtkSettings* desktop, GParamSpec*, gpointer page) {
    gchar* name = nullptr;
    g_object_get(desktop, "gtk-font-name", &name, nullptr);
    const auto family = font_family_of(name ? name : "");
    g_free(name);
    // No font named: the engine's own default (fontconfig's sans-serif) stays.
    if (!family)
        return;
    auto* settings = WEBKIT_SETTINGS(page);
    webkit_settings_set_sans_serif_font_family(settings, family->c_str());
    webkit_settings_set_default_font_family(settings, family->c_str());
}

}  // namespace

std::optional<std::string> font_family_of(std::string_view gtk_font_name) {
    const std::string name(gtk_font_name);
    std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> description(
        pango_font_description_from_string(name.c_str()), &pango_font_description_free);
    const char* families =
        description ? pango_font_description_get_family(description.get()) : nullptr;
    if (!families)
        return std::nullopt;
    const std::string_view listed(families);
    const std::string_view family = text::trim(listed.substr(0, listed.find(',')));
    if (family.empty())
        return std::nullopt;
    return std::string(family);
}

void follow_desktop_font(WebKitSettings* page, GtkSettings* desktop) {
    apply(desktop, nullptr, page);
    // Disconnected when the page's settings go.
    g_signal_connect_object(desktop, "notify::gtk-font-name", G_CALLBACK(apply), page,
                            static_cast<GConnectFlags>(0));
}

}  // namespace quorvin
