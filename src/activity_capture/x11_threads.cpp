#include "activity_capture/x11_threads.hpp"

#include <X11/Xlib.h>

#include <mutex>

namespace quorvin::activity {

void ensure_xlib_threads() {
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

}  // namespace quorvin::activity
