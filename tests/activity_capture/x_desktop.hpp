#pragma once

// Drives a real X server from tests and benchmarks: windows with EWMH properties, the root's
// active-window property (there is no window manager under Xvfb) and input through XTEST.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "activity_capture/thread_names.hpp"

// Xlib's Status macro would hide quorvin::Status in the including file.
#undef Status

namespace quorvin::testing {

class XDesktop {
  public:
    explicit XDesktop(const char* display_name = nullptr) : dpy_(XOpenDisplay(display_name)) {
        if (dpy_ == nullptr)
            throw std::runtime_error("cannot open the X display");
        root_ = DefaultRootWindow(dpy_);
    }
    ~XDesktop() {
        for (const Window window : windows_)
            XDestroyWindow(dpy_, window);
        XCloseDisplay(dpy_);
    }
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    Display* display() const { return dpy_; }
    Window root() const { return root_; }
    Atom atom(const char* name) const { return XInternAtom(dpy_, name, False); }

    Window create_window() {
        const Window window = XCreateSimpleWindow(dpy_, root_, 0, 0, 100, 100, 0, 0, 0);
        windows_.push_back(window);
        return window;
    }
    void destroy_window(Window window) {
        XDestroyWindow(dpy_, window);
        std::erase(windows_, window);
        sync();
    }

    // Format 8 properties take the bytes as they are (NULs included).
    void set_text(Window window, const char* property, const char* type, std::string_view bytes) {
        XChangeProperty(dpy_, window, atom(property), atom(type), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
        sync();
    }
    void set_cardinal(Window window, const char* property, const char* type, std::uint32_t value,
                      int format = 32) {
        if (format == 32) {
            const long item = static_cast<long>(value);  // Xlib passes 32-bit items as long
            XChangeProperty(dpy_, window, atom(property), atom(type), 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&item), 1);
        } else {
            const auto item = static_cast<std::uint16_t>(value);
            XChangeProperty(dpy_, window, atom(property), atom(type), 16, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&item), 1);
        }
        sync();
    }
    void remove(Window window, const char* property) {
        XDeleteProperty(dpy_, window, atom(property));
        sync();
    }
    void set_active(Window window, int format = 32) {
        set_cardinal(root_, "_NET_ACTIVE_WINDOW", "WINDOW", static_cast<std::uint32_t>(window),
                     format);
    }
    void clear_active() { remove(root_, "_NET_ACTIVE_WINDOW"); }

    KeyCode keycode(KeySym sym) const { return XKeysymToKeycode(dpy_, sym); }
    void key(KeyCode code, bool press) { XTestFakeKeyEvent(dpy_, code, press, CurrentTime); }
    void button(unsigned button, bool press) {
        XTestFakeButtonEvent(dpy_, button, press, CurrentTime);
    }
    void move_to(int x, int y) { XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime); }
    void tap_key(KeySym sym) {
        key(keycode(sym), true);
        key(keycode(sym), false);
    }
    void click(unsigned number) {
        button(number, true);
        button(number, false);
    }
    void sync() { XSync(dpy_, False); }

  private:
    Display* dpy_;
    Window root_;
    std::vector<Window> windows_;
};

}  // namespace quorvin::testing
