#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Xlib stays out of this header: it defines macros such as Status that break other headers.
struct _XDisplay;

namespace quorvin::e2e {

using Window = unsigned long;  // an X11 window id

// The agent's top-level windows as the X server sees them, for what WebDriver cannot do: ask a
// window to close the way a window manager does, and see whether it is mapped.
class XWindows {
  public:
    XWindows();
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    // The top-level windows of process `pid` titled "Quorvin".
    // The windows of `pid` and of the processes below it (the window process).
    std::vector<Window> windows_of(pid_t pid);
    bool mapped(Window window);
    // Sends WM_DELETE_WINDOW, as a window manager does for the title bar's close button.
    void request_close(Window window);

    // A mapped top-level window of this test with a UTF-8 title and WM_CLASS "<name>, <class>".
    Window create_window(const std::string& title, const std::string& wm_class);
    // Gives `window` a new UTF-8 title, as an application does when its document changes.
    void set_title(Window window, const std::string& title);
    // Makes `window` the active one, as an EWMH window manager would (root _NET_ACTIVE_WINDOW).
    void set_active(Window window);

  private:
    _XDisplay* display_;
};

}  // namespace quorvin::e2e
