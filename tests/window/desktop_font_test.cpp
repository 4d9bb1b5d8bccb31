// The pages' sans-serif family follows GTK's interface font.
#include "window/desktop_font.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvin {
namespace {

struct FontName {
    const char* gtk;
    std::optional<std::string> family;
};

TEST(DesktopFont, TheFamilyOfAGtkFontName) {
    const FontName cases[] = {
        {"Cantarell 11", "Cantarell"},
        {"Adwaita Sans 11", "Adwaita Sans"},
        {"Noto Sans,  10", "Noto Sans"},
        {"DejaVu Sans Bold Italic 9", "DejaVu Sans"},
        {"Cantarell,Sans 11", "Cantarell"},
        {"11", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& font : cases)
        EXPECT_EQ(font_family_of(font.gtk), font.family) << font.gtk;
}

std::string sans_serif(WebKitSettings* page) {
    return webkit_settings_get_sans_serif_font_family(page);
}

TEST(DesktopFont, FollowsEachChangeAndLetsGoWithThePage) {
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display";
    GtkSettings* desktop = gtk_settings_get_default();
    g_object_set(desktop, "gtk-font-name", "DejaVu Serif 12", nullptr);
    WebKitSettings* page = webkit_settings_new();
    follow_desktop_font(page, desktop);
    EXPECT_EQ(sans_serif(page), "DejaVu Serif");
    EXPECT_EQ(std::string(webkit_settings_get_default_font_family(page)), "DejaVu Serif");

    g_object_set(desktop, "gtk-font-name", "Cantarell 11", nullptr);
    EXPECT_EQ(sans_serif(page), "Cantarell");
    // A name without a family leaves the last one.
    g_object_set(desktop, "gtk-font-name", "11", nullptr);
    EXPECT_EQ(sans_serif(page), "Cantarell");

    g_object_unref(page);
    // The page's settings are gone: a change reaches nothing.
    g_object_set(desktop, "gtk-font-name", "DejaVu Sans 10", nullptr);
}

}  // namespace
}  // namespace quorvin
