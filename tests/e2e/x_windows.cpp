#include "e2e/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <stdexcept>

#include "e2e/processes.hpp"

namespace quorvin::e2e {
namespace {

std::optional<long> cardinal(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        !data || count == 0) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    const long value = *reinterpret_cast<long*>(data);
    XFree(data);
    return value;
}

}  // namespace

XWindows::XWindows() : display_(XOpenDisplay(nullptr)) {
    if (!display_)
        throw std::runtime_error("no X display");
    // The agent's windows come and go while a test looks at them (its window process ends):
    // a request about a window just destroyed fails, and Xlib's default handler would end the
    // test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XWindows::~XWindows() {
    XCloseDisplay(display_);
}

std::vector<Window> XWindows::windows_of(pid_t pid) {
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count))
        return found;
    const std::vector<pid_t> tree = process_tree(pid);
    for (unsigned int i = 0; i < count; ++i) {
        const auto owner = cardinal(display_, children[i], "_NET_WM_PID");
        if (!owner || std::find(tree.begin(), tree.end(), static_cast<pid_t>(*owner)) == tree.end())
            continue;
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name) {
            if (std::string(name) == "Quorvin")
                found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

bool XWindows::mapped(Window window) {
    XWindowAttributes attributes{};
    XSync(display_, False);
    return XGetWindowAttributes(display_, window, &attributes) &&
           attributes.map_state == IsViewable;
}

void XWindows::request_close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

Window XWindows::create_window(const std::string& title, const std::string& wm_class) {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 300,
                                              200, 0, 0, 0xffffff);
    set_title(window, title);
    const std::string name = wm_class + '\0' + wm_class + '\0';
    XChangeProperty(display_, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()),
                    static_cast<int>(name.size()));
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

void XWindows::set_title(Window window, const std::string& title) {
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSync(display_, False);
}

void XWindows::set_active(Window window) {
    const long value = static_cast<long>(window);
    XChangeProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
}

}  // namespace quorvin::e2e
