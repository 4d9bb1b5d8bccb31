#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/main_thread.hpp"

namespace quorvin {

// What a window asks of the program that holds it. Everything but main_thread() is called on
// the GTK main thread.
class WindowHost {
  public:
    // The thread every GTK and web view call runs on.
    virtual const MainThread& main_thread() const = 0;
    // Sends a page's command to the agent; the answer comes back through WebWindow::answer.
    virtual void forward_command(std::string_view window, std::uint64_t document, const Json& id,
                                 const std::string& name, Json args) = 0;
    // A window was shown or hidden.
    virtual void report_visibility() = 0;
    // A window's page has finished loading (or failed to).
    virtual void page_loaded(std::string_view window) = 0;

  protected:
    ~WindowHost() = default;
};

}  // namespace quorvin
