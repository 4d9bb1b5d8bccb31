// The real desktop portal (xdg-desktop-portal with GNOME's backend) in front of a headless GNOME
// Shell: without a stored answer the agent asks nothing, so no dialog comes up; with the "yes" a
// user gives once, the screenshot comes without a dialog and its file is gone once read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/bus_connection.hpp"
#include "screenshot/colour_share.hpp"
#include "screenshot/portal/portal_screen_capturer.hpp"
#include "support/headless_compositor.hpp"

namespace quorvin::screenshot::portal {
namespace {

using testing::eventually;
using testing::HeadlessCompositor;
using testing::share_of;

constexpr const char* portal_program = "/usr/libexec/xdg-desktop-portal";
constexpr const char* gnome_backend = "/usr/libexec/xdg-desktop-portal-gnome";
constexpr const char* permission_store = "/usr/libexec/xdg-permission-store";

// The three portal processes on the Shell's session bus, as a GNOME session starts them.
struct GnomePortal {
    explicit GnomePortal(const HeadlessCompositor& shell) {
        const std::vector<std::string> session = {"XDG_CURRENT_DESKTOP=GNOME",
                                                  "XDG_SESSION_TYPE=wayland"};
        auto start = [&](const char* program) {
            std::vector<std::string> argv = {"env"};
            argv.insert(argv.end(), session.begin(), session.end());
            argv.push_back(program);
            return shell.spawn(argv);
        };
        store = start(permission_store);
        backend = start(gnome_backend);
        frontend = start(portal_program);
    }
    testing::ChildProcess store, backend, frontend;
};

std::size_t pictures_in(const std::filesystem::path& home) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        count += entry.path().extension() == ".png";
    return count;
}

TEST(GnomePortalScreenshots, OnlyAStoredYesGivesTheDesktopAndItsFileIsGone) {
    if (!std::filesystem::exists(gnome_backend) || !std::filesystem::exists(portal_program))
        GTEST_SKIP() << "no GNOME desktop portal here";
    HeadlessCompositor shell(HeadlessCompositor::Kind::gnome_shell, {"1280x800"});
    shell.join_session();
    auto window = shell.open_window("org.test.Colour", "Colour Window", "#d03020",
                                    HeadlessCompositor::Fill::full_screen);
    GnomePortal portal(shell);
    ASSERT_TRUE(eventually([&] { return shell.on_bus("org.freedesktop.portal.Desktop"); },
                           std::chrono::seconds(30)))
        << shell.log();
    auto open = [&] {
        return open_portal_capturer(
            std::make_shared<activity::dbus::BusCaller>(
                new_bus_connection_at(std::getenv("DBUS_SESSION_BUS_ADDRESS"))),
            shell.home());
    };

    // Nothing stored: refused before any request (which would ask the user).
    auto refused = open();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().chain().find("allow"), std::string::npos) << refused.error().chain();

    // The user's "yes" for programs outside a sandbox, as GNOME's dialog stores it.
    shell.call_bus({"org.freedesktop.impl.portal.PermissionStore",
                    "/org/freedesktop/impl/portal/PermissionStore",
                    "org.freedesktop.impl.portal.PermissionStore.SetPermission", "screenshot",
                    "true", "screenshot", "", "['yes']"});
    auto capturer = open();
    ASSERT_TRUE(capturer) << capturer.error().chain() << "\n" << shell.log();
    auto monitors = (*capturer)->list_monitors();
    ASSERT_TRUE(monitors) << monitors.error().chain();
    ASSERT_EQ(monitors->size(), 1u);
    std::string seen;
    ASSERT_TRUE(eventually(
        [&] {
            shell.hide_overview();
            shell.focus("Colour Window");
            auto image = (*capturer)->capture(monitors->front());
            seen = image
                       ? std::to_string(share_of(*image, {0xd0, 0x30, 0x20})) + " of the pixels, " +
                             std::to_string(image->width) + "x" + std::to_string(image->height)
                       : image.error().chain();
            return image && image->width == 1280 && image->height == 800 &&
                   share_of(*image, {0xd0, 0x30, 0x20}) > 0.9;
        },
        std::chrono::seconds(60), std::chrono::seconds(1)))
        << seen << "\n"
        << shell.log();
    EXPECT_EQ(pictures_in(shell.home()), 0u) << "the portal's file stays behind";
}

}  // namespace
}  // namespace quorvin::screenshot::portal
