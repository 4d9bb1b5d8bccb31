#include "screenshot/session_screens.hpp"

#include "screenshot/gnome/gnome_shell_screen_capturer.hpp"
#include "screenshot/kde/kwin_screen_capturer.hpp"
#include "screenshot/portal/portal_screen_capturer.hpp"
#include "screenshot/wayland/screencopy_capturer.hpp"
#include "screenshot/x11_screen_capturer.hpp"

namespace quorvin::screenshot {

Result<std::unique_ptr<ScreenCapturer>> SessionScreenFactory::open_screen(
    activity::SourceKind kind) {
    using enum activity::SourceKind;
    switch (kind) {
        case x11:
            return std::make_unique<X11ScreenCapturer>();
        case wlr_screencopy:
            return wayland::open_screencopy_capturer();
        case kwin_screenshot:
            return kde::open_kwin_screen_capturer();
        case desktop_portal:
            return portal::open_portal_capturer();
        case gnome_shell_extension:
            return open_gnome_shell_screen_capturer();
        default:
            return fail("no adapter for this need");
    }
}

std::shared_ptr<activity::ScreenSources> open_session_screens(
    const activity::DesktopSession& session, const activity::ChoiceLog& log) {
    return std::make_shared<ScreenSourceChain>(session, std::make_shared<SessionScreenFactory>(),
                                               log);
}

}  // namespace quorvin::screenshot
