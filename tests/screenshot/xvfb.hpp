#pragma once

// Shapes the monitors of a private X server and paints its screen, so that the RandR monitors
// a test defines meet no other test's.

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/private_xvfb.hpp"

namespace quorvin::screenshot::testing {

// The private server with helpers to shape its monitors and paint its screen.
class Xvfb : public quorvin::testing::PrivateXvfb {
  public:
    using PrivateXvfb::PrivateXvfb;

    // Runs xrandr against this server, e.g. "--setmonitor *LEFT 1280/338x1080/285+0+0 screen"
    // ("*" marks the primary monitor; "screen" takes over the output's own monitor).
    // Bounded, so that a server that stops answering fails the test with the command's name.
    void xrandr(const std::string& arguments) const {
        const std::string command =
            fmt::format("timeout 30 xrandr -d {} {} >/dev/null", name(), arguments);
        if (const int status = std::system(command.c_str()); status != 0)
            throw std::runtime_error(fmt::format("failed ({}): {}", status, command));
    }

    // Fills a rectangle of the root window with 0xRRGGBB.
    void fill(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
              std::uint32_t rgb) const {
        xcb_connection_t* c = xcb_connect(name().c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, screen->root, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t rect{x, y, w, h};
        xcb_poly_fill_rectangle(c, screen->root, gc, 1, &rect);
        xcb_free_gc(c, gc);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip
        xcb_disconnect(c);
    }
};

}  // namespace quorvin::screenshot::testing
