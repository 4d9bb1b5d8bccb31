#pragma once

#include "commands/app_handle.hpp"
#include "update/update_window.hpp"

namespace quorvin {

// The update commands' view of the application: the windows "main" and "update".
class AppUpdateWindows final : public update::UpdateWindowHost {
  public:
    explicit AppUpdateWindows(AppHandle& app) : app_(app) {}

    std::optional<bool> main_window_visible() override;
    bool update_window_exists() override;
    void centre_update_window() override;
    void emit_update_offer(const Json& payload) override;
    Status show_update_window() override;
    void focus_update_window() override;
    Status hide_update_window() override;

  private:
    AppHandle& app_;
};

}  // namespace quorvin
