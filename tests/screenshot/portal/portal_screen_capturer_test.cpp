#include "screenshot/portal/portal_screen_capturer.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/bus_connection.hpp"
#include "support/bus_service.hpp"
#include "support/private_bus.hpp"
#include "support/temp_dir.hpp"

namespace quorvin::screenshot::portal {
namespace {

using ::testing::HasSubstr;

// The permission store and the screenshot portal as GNOME's answer an unsandboxed caller:
// Lookup("screenshot", "screenshot") gives the stored answers; Screenshot returns the request
// path and then emits Response(0, {uri}) on it, the image written where `write_to` says.
// The permission store's answers: programs and what each may do.
using Permissions = std::map<std::string, std::vector<std::string>>;

struct StandInPortal {
    // nullopt: the store has no "screenshot" table (nobody ever answered), as a fresh one.
    std::optional<Permissions> permissions = Permissions{};
    std::uint32_t response = 0;
    std::filesystem::path write_to;  // the file the portal names
    bool write_file = true;          // false: names `write_to` without writing it
    int screenshots = 0;

    void lookup(GDBusMethodInvocation* invocation) {
        if (!permissions) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.portal.Error.NotFound", "No entry for screenshot");
            return;
        }
        GVariantBuilder table;
        g_variant_builder_init(&table, G_VARIANT_TYPE("a{sas}"));
        for (const auto& [app, answers] : *permissions) {
            std::vector<const char*> values;
            for (const auto& answer : answers)
                values.push_back(answer.c_str());
            values.push_back(nullptr);
            g_variant_builder_add(&table, "{s^as}", app.c_str(), values.data());
        }
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(a{sas}v)", &table, g_variant_new_byte(0)));
    }

    void screenshot(GDBusConnection* connection, const char* sender, GVariant* parameters,
                    GDBusMethodInvocation* invocation) {
        ++screenshots;
        GVariant* options = g_variant_get_child_value(parameters, 1);
        const char* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        gboolean interactive = TRUE;
        g_variant_lookup(options, "interactive", "b", &interactive);
        std::string caller = sender + 1;
        std::ranges::replace(caller, '.', '_');
        const std::string handle =
            "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
        if (interactive)
            return;  // would show a dialog: never answers in time
        if (write_file)
            write_png(write_to);
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        const std::string uri = "file://" + write_to.string();
        g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri.c_str()));
        g_dbus_connection_emit_signal(connection, sender, handle.c_str(),
                                      "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", response, &results), nullptr);
    }

    // 40x20: the left half teal, the right half orange.
    static void write_png(const std::filesystem::path& file) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 20);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 40; ++x) {
                guchar* p = pixels + y * stride + x * 3;
                const std::array<guchar, 3> colour = x < 20 ? std::array<guchar, 3>{0, 128, 128}
                                                            : std::array<guchar, 3>{255, 140, 0};
                std::copy(colour.begin(), colour.end(), p);
            }
        }
        gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
    }
};

constexpr const char* store_xml =
    "<node><interface name='org.freedesktop.impl.portal.PermissionStore'>"
    "<method name='Lookup'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sas}' direction='out'/><arg type='v' direction='out'/></method>"
    "</interface></node>";
constexpr const char* screenshot_xml =
    "<node><interface name='org.freedesktop.portal.Screenshot'>"
    "<method name='Screenshot'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method></interface></node>";

class PortalScreenshots : public ::testing::Test {
  protected:
    PortalScreenshots() {
        GDBusInterfaceVTable store{};
        store.method_call = [](GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
            static_cast<StandInPortal*>(data)->lookup(invocation);
        };
        GDBusInterfaceVTable shot{};
        shot.method_call = [](GDBusConnection* connection, const char* sender, const char*,
                              const char*, const char*, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer data) {
            static_cast<StandInPortal*>(data)->screenshot(connection, sender, parameters,
                                                          invocation);
        };
        store_ = std::make_unique<testing::BusService>(
            "org.freedesktop.impl.portal.PermissionStore",
            std::vector<testing::BusService::Object>{
                {"/org/freedesktop/impl/portal/PermissionStore", store_xml, store, &portal}},
            bus.address());
        desktop_ = std::make_unique<testing::BusService>(
            "org.freedesktop.portal.Desktop",
            std::vector<testing::BusService::Object>{
                {"/org/freedesktop/portal/desktop", screenshot_xml, shot, &portal}},
            bus.address());
        portal.write_to = home / "Screenshot.png";
    }

    Result<std::unique_ptr<ScreenCapturer>> open() {
        return open_portal_capturer(
            std::make_shared<activity::dbus::BusCaller>(new_bus_connection_at(bus.address())),
            home.path());
    }

    StandInPortal portal;
    testing::PrivateBus bus;
    testing::TempDir home;
    std::unique_ptr<testing::BusService> store_, desktop_;
};

TEST_F(PortalScreenshots, AllowedBeforeTheImageIsReadAndItsFileDeleted) {
    portal.permissions = Permissions{{"", {"yes"}}};
    auto capturer = open();
    ASSERT_TRUE(capturer) << capturer.error().chain();
    auto monitors = (*capturer)->list_monitors();
    ASSERT_TRUE(monitors);
    ASSERT_EQ(monitors->size(), 1u);
    EXPECT_TRUE(monitors->front().is_primary);
    for (int shot = 0; shot < 2; ++shot) {
        auto image = (*capturer)->capture(monitors->front());
        ASSERT_TRUE(image) << image.error().chain();
        ASSERT_EQ(std::tie(image->width, image->height), std::make_tuple(40u, 20u));
        const auto* left = &image->pixels[(10 * 40 + 5) * 4];
        const auto* right = &image->pixels[(10 * 40 + 35) * 4];
        EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{0, 128, 128, 255}));
        EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{255, 140, 0, 255}));
        EXPECT_FALSE(std::filesystem::exists(portal.write_to)) << "deleted once read";
    }
    EXPECT_EQ(portal.screenshots, 2);
}

TEST_F(PortalScreenshots, WithoutAStoredYesNoRequestIsMade) {
    const std::optional<Permissions> refusals[] = {std::nullopt, Permissions{},
                                                   Permissions{{"", {"no"}}},
                                                   Permissions{{"org.other.App", {"yes"}}}};
    for (const auto& permissions : refusals) {
        portal.permissions = permissions;
        auto capturer = open();
        ASSERT_FALSE(capturer);
        EXPECT_EQ(capturer.error().message(),
                  "the user has not allowed screenshots through the portal");
    }
    // Withdrawn after the start: the next capture asks nothing either.
    portal.permissions = Permissions{{"", {"yes"}}};
    auto capturer = open();
    ASSERT_TRUE(capturer);
    portal.permissions = Permissions{{"", {"no"}}};
    auto image = (*capturer)->capture({"screen", true, 0, 0, 0, 0});
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message(), "the user no longer allows screenshots through the portal");
    EXPECT_EQ(portal.screenshots, 0);
}

TEST_F(PortalScreenshots, RefusesAnswersAndFilesItMustNotRead) {
    portal.permissions = Permissions{{"", {"yes"}}};
    auto capturer = open();
    ASSERT_TRUE(capturer);
    testing::TempDir elsewhere;
    const auto target = elsewhere / "secret.png";
    StandInPortal::write_png(target);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"refused", [&] { portal.response = 2; }, "the portal refused the screenshot (response 2)"},
        {"a file outside the home",
         [&] {
             portal.write_to = target;
             portal.write_file = false;
         },
         "the portal wrote outside the home directory"},
        {"a symbolic link in the home",
         [&] {
             portal.write_to = home / "link.png";
             portal.write_file = false;
             std::filesystem::create_symlink(target, portal.write_to);
         },
         "opening the portal's file"},
        {"a directory of links",
         [&] {
             std::filesystem::create_directory_symlink(elsewhere.path(), home / "pictures");
             portal.write_to = home / "pictures" / "secret.png";
             portal.write_file = false;
         },
         "opening the portal's file"},
        {"not an image",
         [&] {
             portal.write_to = home / "Screenshot.png";
             portal.write_file = false;
             std::ofstream(portal.write_to) << "not a picture";
         },
         "decoding the portal's image"},
    };
    for (const auto& c : cases) {
        portal.response = 0;
        c.arrange();
        auto image = (*capturer)->capture({"screen", true, 0, 0, 0, 0});
        ASSERT_FALSE(image) << c.name;
        EXPECT_THAT(image.error().chain(), HasSubstr(c.message)) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(target)) << "a file the agent must not read stays";
    EXPECT_FALSE(std::filesystem::exists(home / "Screenshot.png")) << "its own file is deleted";
}

}  // namespace
}  // namespace quorvin::screenshot::portal
