#include "update/offer.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

namespace quorvin::update {
namespace {

// Commands answer only the outermost message.
std::unexpected<Error> outermost(const Error& error) {
    return fail(error.message());
}

}  // namespace

Result<bool> cmd_show_update_window(PendingUpdate& pending, UpdateWindowHost& host,
                                    const UpdateCheck& check) {
    *pending.lock() = check;
    const auto main_visible = host.main_window_visible();
    if (!main_visible || !*main_visible)
        return false;
    if (!host.update_window_exists()) {
        log::get().info("update.window missing");
        return false;
    }
    host.centre_update_window();
    host.emit_update_offer(update_check_to_json(check));
    if (auto shown = host.show_update_window(); !shown)
        return outermost(shown.error());
    host.focus_update_window();
    return true;
}

std::optional<UpdateCheck> cmd_pending_update(PendingUpdate& pending) {
    return *pending.lock();
}

Status cmd_dismiss_update(UpdateWindowHost& host) {
    if (auto hidden = host.hide_update_window(); !hidden)
        return outermost(hidden.error());
    return {};
}

Status cmd_skip_update(UpdateSettings& settings, UpdateWindowHost& host, std::string_view version) {
    const auto trimmed = text::trim(version);
    if (trimmed.empty())
        return fail("skip.empty_version");
    if (auto saved = settings.set_skipped_update_version(std::string(trimmed)); !saved)
        return outermost(saved.error());
    log::get().info("update.skip {}", trimmed);
    // The choice is saved; a window that refuses to hide does not undo it.
    (void)host.hide_update_window();
    return {};
}

}  // namespace quorvin::update
