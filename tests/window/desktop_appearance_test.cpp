// The desktop's colour scheme carried into GTK's settings, from a stand-in settings portal on a
// private bus, against the GTK settings a desktop without a portal leaves (a settings.ini with a
// dark theme).
#include "window/desktop_appearance.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/private_bus.hpp"
#include "support/stand_in_portal.hpp"
#include "support/temp_dir.hpp"
#include "window/color_scheme.hpp"

// GTK 3 leaks the converted value each time gtk_settings_reset_property gives back a string from
// settings.ini (a few bytes per change of the desktop's preference; its temporary GValue is never
// unset). The leak checker sees that stack only with the slow unwinder: glib keeps no frame
// pointers.
extern "C" const char* __lsan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:gtk_settings_reset_property\n";
}

namespace quorvin {
namespace {

constexpr const char* desktop_theme = "Adwaita-dark";

struct Gtk {
    bool prefer_dark = false;
    std::string theme;
    bool operator==(const Gtk&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Gtk& gtk) {
    return out << (gtk.prefer_dark ? "prefer-dark " : "prefer-light ") << gtk.theme;
}

Gtk gtk_now() {
    gboolean dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                 "gtk-theme-name", &theme, nullptr);
    Gtk gtk{dark != FALSE, theme ? theme : ""};
    g_free(theme);
    return gtk;
}

// Runs the main context until `done` holds or `timeout` passes.
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

class DesktopAppearanceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The desktop's own GTK settings, read once when GTK starts.
        static testing::TempDir config;
        std::filesystem::create_directories(config / "gtk-3.0");
        std::ofstream(config / "gtk-3.0" / "settings.ini")
            << "[Settings]\ngtk-theme-name=" << desktop_theme << "\n";
        g_setenv("XDG_CONFIG_HOME", config.path().c_str(), TRUE);
        gtk_ready = gtk_init_check(nullptr, nullptr) != FALSE;
    }
    void SetUp() override {
        if (!gtk_ready)
            GTEST_SKIP() << "no display";
        ASSERT_FALSE(bus.address().empty());
        ASSERT_EQ(gtk_now(), (Gtk{false, desktop_theme}));
    }

    static inline bool gtk_ready = false;
    testing::PrivateBus bus;
};

struct Reading {
    const char* name;
    std::optional<std::uint32_t> portal;  // nullopt: the portal does not know the key
    bool read_one;                        // false: a portal with only Read
    Gtk expected;
};

class PortalReading : public DesktopAppearanceTest,
                      public ::testing::WithParamInterface<Reading> {};

TEST_P(PortalReading, SetsGtkFromThePortalAndGivesTheDesktopsSettingsBack) {
    const Reading& reading = GetParam();
    {
        testing::StandInSettingsPortal portal(reading.portal, reading.read_one, bus.address());
        ASSERT_TRUE(portal.serving());
        DesktopAppearance appearance(gtk_settings_get_default(), bus.address());
        ASSERT_TRUE(run_until([&] { return appearance.portal_scheme().has_value(); }) ||
                    !reading.portal);
        run_until([&] { return gtk_now() == reading.expected; });
        EXPECT_EQ(gtk_now(), reading.expected);
        // Live: no preference gives the desktop's own settings back.
        portal.set_scheme(0);
        EXPECT_TRUE(run_until([&] { return gtk_now() == Gtk{false, desktop_theme}; })) << gtk_now();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, PortalReading,
    ::testing::Values(Reading{"dark", 1, true, {true, desktop_theme}},
                      Reading{"light_over_a_dark_theme", 2, true, {false, "Adwaita"}},
                      Reading{"dark_from_an_old_portal", 1, false, {true, desktop_theme}},
                      Reading{"light_from_an_old_portal", 2, false, {false, "Adwaita"}},
                      Reading{"no_preference", 0, true, {false, desktop_theme}},
                      Reading{"out_of_range", 7, true, {false, desktop_theme}},
                      Reading{"unknown_key", std::nullopt, true, {false, desktop_theme}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopAppearanceTest, FollowsEachChangeLive) {
    testing::StandInSettingsPortal portal(0, true, bus.address());
    ASSERT_TRUE(portal.serving());
    DesktopAppearance appearance(gtk_settings_get_default(), bus.address());
    ASSERT_TRUE(run_until([&] { return appearance.portal_scheme().has_value(); }));
    for (const auto& [scheme, expected] :
         {std::pair{2u, Gtk{false, "Adwaita"}}, std::pair{1u, Gtk{true, desktop_theme}},
          std::pair{2u, Gtk{false, "Adwaita"}}, std::pair{0u, Gtk{false, desktop_theme}}}) {
        portal.set_scheme(scheme);
        EXPECT_TRUE(run_until([&] { return gtk_now() == expected; }))
            << "after " << scheme << ": " << gtk_now();
    }
}

TEST_F(DesktopAppearanceTest, WithoutAPortalGtkKeepsTheDesktopsSettings) {
    DesktopAppearance appearance(gtk_settings_get_default(), bus.address());
    // Long enough for the bus to answer that nobody owns the portal's name.
    run_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_FALSE(appearance.portal_scheme().has_value());
    EXPECT_EQ(gtk_now(), (Gtk{false, desktop_theme}));
}

TEST(ColorScheme, ReadsThePortalsValueAndAThemesLightVariant) {
    EXPECT_EQ(color_scheme_from_portal(0), ColorScheme::no_preference);
    EXPECT_EQ(color_scheme_from_portal(1), ColorScheme::dark);
    EXPECT_EQ(color_scheme_from_portal(2), ColorScheme::light);
    EXPECT_EQ(color_scheme_from_portal(3), ColorScheme::no_preference);
    for (const auto& [theme, light] :
         {std::pair<const char*, std::optional<std::string>>{"Adwaita-dark", "Adwaita"},
          {"Yaru-Dark", "Yaru"},
          {"Breeze:dark", "Breeze"},
          {"Adwaita", std::nullopt},
          {"-dark", std::nullopt},
          {"Darkest", std::nullopt}}) {
        EXPECT_EQ(light_variant_of(theme), light) << theme;
    }
}

}  // namespace
}  // namespace quorvin
