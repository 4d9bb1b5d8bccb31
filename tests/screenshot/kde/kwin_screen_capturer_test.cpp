#include "screenshot/kde/kwin_screen_capturer.hpp"

#include <gio/gunixfdlist.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "core/bus_connection.hpp"
#include "support/bus_service.hpp"
#include "support/private_bus.hpp"

namespace quorvin::screenshot::kde {
namespace {

using ::testing::HasSubstr;

// One screen of the stand-in: its size, QImage format, stride and a colour per half.
struct StandInScreen {
    std::uint32_t width, height, format, stride;
    std::array<std::uint8_t, 3> left, right;
};

// Speaks org.kde.KWin.ScreenShot2 as KWin documents it: CaptureScreen(name, options, pipe)
// answers the results map (type "raw", width, height, stride, format, screen) and writes the
// raw rows into the pipe. How it behaves beyond that is up to the test.
struct StandInKwin {
    std::uint32_t version = 4;
    std::map<std::string, StandInScreen> screens;
    bool write_before_reply = false;  // the pipe fills before the answer comes
    bool denied = false;              // the caller's desktop entry does not list the interface
    std::size_t short_by = 0;         // bytes left unwritten at the end
    std::vector<std::string> requested;
    bool cursor_asked = true;

    std::vector<std::uint8_t> pixels(const StandInScreen& screen) const {
        const bool bgra = screen.format == 4 || screen.format == 5 || screen.format == 6;
        std::vector<std::uint8_t> bytes(std::size_t(screen.stride) * screen.height, 0xee);
        for (std::uint32_t y = 0; y < screen.height; ++y) {
            for (std::uint32_t x = 0; x < screen.width; ++x) {
                const auto& rgb = x < screen.width / 2 ? screen.left : screen.right;
                std::uint8_t* p = &bytes[std::size_t(y) * screen.stride + x * 4];
                p[0] = bgra ? rgb[2] : rgb[0];
                p[1] = rgb[1];
                p[2] = bgra ? rgb[0] : rgb[2];
                p[3] = 255;
            }
        }
        bytes.resize(bytes.size() - short_by);
        return bytes;
    }

    void capture(GVariant* parameters, GDBusMethodInvocation* invocation) {
        const char* name = nullptr;
        GVariant* options = nullptr;
        gint32 handle = -1;
        g_variant_get(parameters, "(&s@a{sv}h)", &name, &options, &handle);
        gboolean cursor = TRUE;
        g_variant_lookup(options, "include-cursor", "b", &cursor);
        cursor_asked = cursor;
        g_variant_unref(options);
        requested.emplace_back(name);
        GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
        const int fd =
            g_unix_fd_list_get(g_dbus_message_get_unix_fd_list(message), handle, nullptr);
        const auto screen = screens.find(name);
        if (denied || screen == screens.end()) {
            ::close(fd);
            g_dbus_method_invocation_return_dbus_error(
                invocation,
                denied ? "org.kde.KWin.ScreenShot2.Error.NoAuthorized"
                       : "org.kde.KWin.ScreenShot2.Error.InvalidScreen",
                denied ? "The process is not authorized to take a screenshot"
                       : "Invalid screen requested");
            return;
        }
        const auto& s = screen->second;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "type", g_variant_new_string("raw"));
        g_variant_builder_add(&results, "{sv}", "width", g_variant_new_uint32(s.width));
        g_variant_builder_add(&results, "{sv}", "height", g_variant_new_uint32(s.height));
        g_variant_builder_add(&results, "{sv}", "stride", g_variant_new_uint32(s.stride));
        g_variant_builder_add(&results, "{sv}", "format", g_variant_new_uint32(s.format));
        g_variant_builder_add(&results, "{sv}", "screen", g_variant_new_string(name));
        GVariant* reply = g_variant_new("(a{sv})", &results);
        auto write_all = [&] {
            const auto bytes = pixels(s);
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (put <= 0)
                    break;
                at += std::size_t(put);
            }
            ::close(fd);
        };
        if (write_before_reply)
            write_all();
        g_dbus_method_invocation_return_value(invocation, reply);
        if (!write_before_reply)
            write_all();
    }
};

constexpr const char* screenshot2_xml =
    "<node><interface name='org.kde.KWin.ScreenShot2'>"
    "<property name='Version' type='u' access='read'/>"
    "<method name='CaptureScreen'><arg name='name' type='s' direction='in'/>"
    "<arg name='options' type='a{sv}' direction='in'/><arg name='pipe' type='h' direction='in'/>"
    "<arg name='results' type='a{sv}' direction='out'/></method>"
    "<method name='CaptureActiveScreen'><arg name='options' type='a{sv}' direction='in'/>"
    "<arg name='pipe' type='h' direction='in'/>"
    "<arg name='results' type='a{sv}' direction='out'/></method>"
    "</interface></node>";

class KwinScreenshots : public ::testing::Test {
  protected:
    std::unique_ptr<testing::BusService> serve() {
        GDBusInterfaceVTable vtable{};
        vtable.method_call = [](GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant* parameters,
                                GDBusMethodInvocation* invocation, gpointer data) {
            static_cast<StandInKwin*>(data)->capture(parameters, invocation);
        };
        vtable.get_property = [](GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GError**, gpointer data) -> GVariant* {
            return g_variant_new_uint32(static_cast<StandInKwin*>(data)->version);
        };
        return std::make_unique<testing::BusService>(
            "org.kde.KWin",
            std::vector<testing::BusService::Object>{
                {"/org/kde/KWin/ScreenShot2", screenshot2_xml, vtable, &kwin}},
            bus.address());
    }
    Result<std::unique_ptr<ScreenCapturer>> open() {
        GDBusConnection* connection = new_bus_connection_at(bus.address());
        EXPECT_TRUE(connection);
        return open_kwin_screen_capturer(
            std::make_shared<activity::dbus::BusCaller>(connection), [] {
                return std::vector<Monitor>{{"Virtual-1", true, 0, 0, 300, 200}};
            });
    }

    testing::PrivateBus bus;
    StandInKwin kwin;
};

std::array<std::uint8_t, 4> at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(KwinScreenshots, EachScreenComesThroughThePipeInItsOwnFormat) {
    kwin.screens = {
        // Wider than a pipe holds at once, rows padded.
        {"Virtual-1", {300, 200, 6, 300 * 4 + 16, {255, 0, 0}, {0, 0, 255}}},
        {"Virtual-2", {64, 48, 17, 64 * 4, {0, 200, 0}, {10, 20, 30}}},
        {"Virtual-3", {40, 30, 4, 40 * 4, {1, 2, 3}, {250, 251, 252}}},
    };
    const auto service = serve();
    ASSERT_TRUE(service->serving());
    auto capturer = open();
    ASSERT_TRUE(capturer) << capturer.error().chain();
    for (const bool first_write : {false, true}) {
        kwin.write_before_reply = first_write;
        for (const auto& [name, screen] : kwin.screens) {
            SCOPED_TRACE(name + (first_write ? " written before the reply" : " after"));
            auto image = (*capturer)->capture({name, false, 0, 0, screen.width, screen.height});
            ASSERT_TRUE(image) << image.error().chain();
            EXPECT_EQ(image->width, screen.width);
            EXPECT_EQ(image->height, screen.height);
            ASSERT_EQ(image->pixels.size(), std::size_t(screen.width) * screen.height * 4);
            const auto& [l, r] = std::tie(screen.left, screen.right);
            EXPECT_EQ(at(*image, 0, 0), (std::array<std::uint8_t, 4>{l[0], l[1], l[2], 255}));
            EXPECT_EQ(at(*image, screen.width - 1, screen.height - 1),
                      (std::array<std::uint8_t, 4>{r[0], r[1], r[2], 255}));
        }
    }
    EXPECT_FALSE(kwin.cursor_asked) << "the pointer stays out of the screenshot";
    auto monitors = (*capturer)->list_monitors();
    ASSERT_TRUE(monitors);
    EXPECT_EQ(monitors->front().name, "Virtual-1");
}

TEST_F(KwinScreenshots, RefusalsAndBrokenAnswersFailTheCapture) {
    kwin.screens = {{"Virtual-1", {300, 200, 6, 1200, {255, 0, 0}, {0, 0, 255}}},
                    {"Odd-1", {8, 8, 3 /* RGB16 */, 32, {0, 0, 0}, {0, 0, 0}}}};
    const auto service = serve();
    auto capturer = open();
    ASSERT_TRUE(capturer) << capturer.error().chain();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* screen;
        const char* message;
    };
    const Case cases[] = {
        {"not allowed by the desktop entry", [&] { kwin.denied = true; }, "Virtual-1",
         "The process is not authorized to take a screenshot"},
        {"a screen KWin does not know", [] {}, "HDMI-9", "Invalid screen requested"},
        {"pixels cut short", [&] { kwin.short_by = 100; }, "Virtual-1", "does not fit"},
        {"a format the agent cannot read", [] {}, "Odd-1", "unreadable image format 3"},
    };
    for (const auto& c : cases) {
        kwin.denied = false;
        kwin.short_by = 0;
        c.arrange();
        auto image = (*capturer)->capture({c.screen, false, 0, 0, 0, 0});
        ASSERT_FALSE(image) << c.name;
        EXPECT_THAT(image.error().chain(), HasSubstr(c.message)) << c.name;
        EXPECT_THAT(image.error().chain(), HasSubstr(std::string("KWin screenshot of ") + c.screen))
            << c.name;
    }
}

TEST_F(KwinScreenshots, OpeningNeedsTheServiceAtVersionTwo) {
    {
        auto missing = open();
        ASSERT_FALSE(missing);
    }
    kwin.version = 1;
    const auto service = serve();
    auto old = open();
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().message(), "org.kde.KWin.ScreenShot2 version 1 is older than 2");
}

}  // namespace
}  // namespace quorvin::screenshot::kde
