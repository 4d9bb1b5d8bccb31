#pragma once

#include <optional>

#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"
#include "update/update_check.hpp"

namespace quorvin::update {

// The offer last passed to cmd_show_update_window; empty at start, never cleared. AppState
// holds one for the life of the process.
using PendingUpdate = Guarded<std::optional<UpdateCheck>>;

// What the offer commands need from the application (windows "main" and "update"). Called from
// command worker threads: the agent marshals onto its main thread as it must.
class UpdateWindowHost {
  public:
    virtual ~UpdateWindowHost() = default;
    // Visibility of the main window; nullopt when it is missing or cannot be read.
    virtual std::optional<bool> main_window_visible() = 0;
    virtual bool update_window_exists() = 0;
    // Best effort: the result of centring is of no interest.
    virtual void centre_update_window() = 0;
    // Sends the event "update-offer" with this payload to the update window only.
    virtual void emit_update_offer(const Json& payload) = 0;
    virtual Status show_update_window() = 0;
    // Best effort, like centring.
    virtual void focus_update_window() = 0;
    // Hides the update window when it exists; succeeds when it does not.
    virtual Status hide_update_window() = 0;
};

}  // namespace quorvin::update
