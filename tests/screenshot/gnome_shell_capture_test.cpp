#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "activity_capture/gnome/gnome_sources.hpp"
#include "screenshot/colour_share.hpp"
#include "screenshot/gnome/gnome_shell_screen_capturer.hpp"
#include "support/headless_compositor.hpp"

namespace quorvin::screenshot {
namespace {

using testing::CompositorVersion;
using testing::eventually;
using testing::HeadlessCompositor;
namespace gnome = activity::gnome;

using testing::Rgb;
using testing::share_of;
constexpr Rgb test_colour = {0xd0, 0x30, 0x20};

Rgb pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t(y) * image.width + x) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

// The bus of the shell opened to every user, as a session bus may be where its policy allows.
void open_bus_to_others() {
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const auto path = address.find("path=") + 5;
    const std::filesystem::path socket = address.substr(path, address.find(',', path) - path);
    std::filesystem::permissions(socket.parent_path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
}

TEST(GnomeShellScreenshots, EachMonitorComesBackWithTheTestWindowsPixels) {
    HeadlessCompositor shell(HeadlessCompositor::Kind::gnome_shell, {"1280x800", "800x600"});
    shell.join_session();
    auto capturer = open_gnome_shell_screen_capturer();
    ASSERT_TRUE(capturer) << capturer.error().chain() << "\n" << shell.log();

    auto monitors = (*capturer)->list_monitors();
    ASSERT_TRUE(monitors) << monitors.error().chain();
    ASSERT_EQ(monitors->size(), 2u);
    const Monitor left = (*monitors)[0], right = (*monitors)[1];
    EXPECT_TRUE(left.is_primary);
    EXPECT_FALSE(right.is_primary);
    EXPECT_EQ(std::tie(left.x, left.y, left.width, left.height),
              std::make_tuple(0, 0, 1280u, 800u));
    EXPECT_EQ(std::tie(right.x, right.y, right.width, right.height),
              std::make_tuple(1280, 0, 800u, 600u));
    // Mutter's connector names, one each.
    EXPECT_FALSE(left.name.empty());
    EXPECT_NE(left.name, right.name);

    // The window fills the primary monitor in one colour once it has the focus and the
    // overview is closed; the other monitor shows the Shell's own. The Shell's notice that
    // the test opened Eval covers a little of it at the top.
    auto window = shell.open_window("org.test.Colour", "Colour Window", "#d03020",
                                    HeadlessCompositor::Fill::full_screen);
    std::string seen;
    ASSERT_TRUE(eventually(
        [&] {
            shell.hide_overview();
            shell.focus("Colour Window");
            auto image = (*capturer)->capture(left);
            seen = image ? fmt::format("{} of the pixels, the first {} {} {} {}",
                                       share_of(*image, test_colour), image->pixels[0],
                                       image->pixels[1], image->pixels[2], image->pixels[3])
                         : image.error().chain();
            // All but the notice's corner, and the image's centre and bottom corners exactly.
            return image && share_of(*image, test_colour) > 0.9 &&
                   pixel_at(*image, 640, 400) == test_colour &&
                   pixel_at(*image, 0, 799) == test_colour &&
                   pixel_at(*image, 1279, 799) == test_colour;
        },
        std::chrono::seconds(30)))
        << seen << "\n"
        << shell.log();
    auto image = (*capturer)->capture(left);
    ASSERT_TRUE(image) << image.error().chain();
    EXPECT_EQ(image->width, 1280u);
    EXPECT_EQ(image->height, 800u);
    auto other = (*capturer)->capture(right);
    ASSERT_TRUE(other) << other.error().chain();
    EXPECT_EQ(other->width, 800u);
    EXPECT_EQ(other->height, 600u);
    EXPECT_LT(share_of(*other, test_colour), 0.01);

    // A monitor the Shell no longer has is refused, not mistaken for another.
    Monitor gone = right;
    gone.name = "gone";
    auto missing = (*capturer)->capture(gone);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().chain().find("gone"), std::string::npos);
}

TEST(GnomeShellScreenshots, AnotherUserIsRefusedAndADisabledExtensionTakesNone) {
    HeadlessCompositor shell(HeadlessCompositor::Kind::gnome_shell);
    shell.join_session();
    auto capturer = open_gnome_shell_screen_capturer();
    ASSERT_TRUE(capturer) << capturer.error().chain() << "\n" << shell.log();

    if (::geteuid() == 0) {
        open_bus_to_others();
        const std::string interface = gnome::focus_interface;
        for (const auto& [call, refusal] :
             {std::pair{std::vector<std::string>{".Monitors"}, "list the monitors"},
              std::pair{std::vector<std::string>{".Screenshot", "0", "0"}, "take screenshots"},
              std::pair{std::vector<std::string>{".InputCounts"}, "count input"}}) {
            std::vector<std::string> argv = {gnome::focus_bus_name, gnome::focus_path,
                                             interface + call[0]};
            argv.insert(argv.end(), call.begin() + 1, call.end());
            EXPECT_NE(shell.call_bus(argv, 65534)
                          .find(std::string("only the session user may ") + refusal),
                      std::string::npos)
                << call[0] << ": " << shell.call_bus(argv, 65534);
        }
    }
    const Monitor monitor = (*capturer)->list_monitors().value().at(0);
    ASSERT_TRUE((*capturer)->capture(monitor));

    // The user turning the extension off (the form this shell runs).
    const bool modules = shell.version() >= CompositorVersion{45, 0};
    shell.call_bus({"org.gnome.Shell", "/org/gnome/Shell",
                    "org.gnome.Shell.Extensions.DisableExtension",
                    modules ? gnome::module_extension_uuid : gnome::extension_uuid});
    ASSERT_TRUE(eventually([&] { return !shell.on_bus(gnome::focus_bus_name); }));
    EXPECT_FALSE((*capturer)->capture(monitor));
    auto reopened = open_gnome_shell_screen_capturer();
    ASSERT_FALSE(reopened);
    EXPECT_NE(reopened.error().chain().find("does not list the monitors"), std::string::npos)
        << reopened.error().chain();
}

}  // namespace
}  // namespace quorvin::screenshot
