#pragma once

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "update/update_check.hpp"
#include "update/update_settings.hpp"
#include "update/update_window.hpp"

namespace quorvin::update {

// Keeps `check` as the pending offer, then shows the update window with it when the main window
// is visible. Answers whether the window was shown; fails only when showing it fails.
Result<bool> cmd_show_update_window(PendingUpdate& pending, UpdateWindowHost& host,
                                    const UpdateCheck& check);

// A copy of the pending offer, for an update window that loaded after the event went out.
std::optional<UpdateCheck> cmd_pending_update(PendingUpdate& pending);

// Hides the update window; the pending offer stays.
Status cmd_dismiss_update(UpdateWindowHost& host);

// Remembers `version` (trimmed) as skipped and hides the update window. Fails with
// "skip.empty_version" or the settings error's text.
Status cmd_skip_update(UpdateSettings& settings, UpdateWindowHost& host, std::string_view version);

}  // namespace quorvin::update
