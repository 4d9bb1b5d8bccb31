#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvin::e2e {

// The agent's top-level windows as the X server sees them, for what WebDriver cannot do: ask a
// window to close the way a window manager does, and see whether it is mapped.
class XWindows {
  public:
    XWindows();
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    // The top-level windows of process `pid` titled "Quorvin".
    std::vector<Window> windows_of(pid_t pid);
    bool mapped(Window window);
    // Sends WM_DELETE_WINDOW, as a window manager does for the title bar's close button.
    void request_close(Window window);

  private:
    Display* display_;
};

}  // namespace quorvin::e2e
