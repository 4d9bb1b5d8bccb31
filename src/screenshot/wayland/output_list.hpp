#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screenshot/screen_capturer.hpp"

struct wl_output;
struct zxdg_output_manager_v1;

namespace quorvin::activity::wayland {
class WaylandConnection;
}

namespace quorvin::screenshot::wayland {

struct Output;

// The compositor's outputs as monitors: named and placed by xdg-output where offered, else by
// wl_output itself. Wayland has no primary output: the one at the origin (else the first)
// stands for it. Events are dispatched on the calling thread, during list() only.
class OutputList {
  public:
    explicit OutputList(activity::wayland::WaylandConnection& connection);
    ~OutputList();
    OutputList(const OutputList&) = delete;
    OutputList& operator=(const OutputList&) = delete;

    // Binds the outputs that came since the last look and lets go of the ones that left.
    Result<std::vector<Monitor>> list();
    // The output of a monitor list() gave; null once it is gone.
    wl_output* find(const std::string& name) const;

  private:
    activity::wayland::WaylandConnection& connection_;
    zxdg_output_manager_v1* xdg_manager_ = nullptr;  // null: names and places from wl_output
    std::vector<std::unique_ptr<Output>> outputs_;   // stable addresses: the listeners' data
};

}  // namespace quorvin::screenshot::wayland
