#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvin {

// One window of the application ("main" or "update"). Callable from any thread: the agent
// carries each request out on its main thread, in the order the requests were sent, and answers
// once it is done.
class AppWindow {
  public:
    virtual ~AppWindow() = default;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus() = 0;
    virtual Status center() = 0;
    virtual Result<bool> is_visible() = 0;
    // Sends an event to the pages of this window only.
    virtual Status emit(std::string_view event, const Json& payload) = 0;
};

// What commands, the tray and background tasks may ask of the application.
class AppHandle {
  public:
    virtual ~AppHandle() = default;
    // nullptr when there is no window with this label.
    virtual AppWindow* window(std::string_view label) = 0;
    // Sends an event to the pages of every window.
    virtual Status emit(std::string_view event, const Json& payload) = 0;
    // Queues work for the main thread and returns at once.
    virtual void run_on_main_thread(std::function<void()> task) = 0;
    // Ends the event loop, then the process with this status. Returns at once.
    virtual void exit(int code) = 0;
    // The same once `delay` has passed, so that what runs now (a command's answer) goes out.
    virtual void exit_after(std::chrono::milliseconds delay, int code) = 0;
};

// Shows a window and gives it the input focus, ignoring every failure (tray, hand-off).
void show_and_focus(AppHandle& app, std::string_view label);

}  // namespace quorvin
