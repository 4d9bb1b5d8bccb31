#pragma once

#include "app/notifications.hpp"

namespace quorvin {

// Desktop notifications through org.freedesktop.Notifications on the session bus. Each call
// sends one Notify request and does not wait for the answer; safe from any thread.
class DbusNotifier final : public DesktopNotifier {
  public:
    void notify(std::string_view title, std::string_view body) override;
};

}  // namespace quorvin
