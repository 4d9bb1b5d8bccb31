#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/notifications.hpp"
#include "agent/tray.hpp"
#include "commands/fake_app.hpp"

namespace quorvin::testing {

class FakeTrayHost final : public TrayHost {
  public:
    bool has_icon() const override { return icon; }
    Status create(const std::vector<TrayItem>& items,
                  std::function<void(std::string_view)> on_item) override {
        if (create_error)
            return fail(*create_error);
        created = true;
        labels = labels_of(items);
        handler = std::move(on_item);
        return {};
    }
    bool exists() const override { return created; }
    bool host_present() const override { return host; }
    Status set_menu(const std::vector<TrayItem>& items) override {
        labels = labels_of(items);
        ++menus_set;
        return {};
    }

    bool icon = true;
    bool host = true;
    std::optional<std::string> create_error;
    bool created = false;
    int menus_set = 0;
    std::vector<std::string> labels;
    std::function<void(std::string_view)> handler;

  private:
    static std::vector<std::string> labels_of(const std::vector<TrayItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items)
            out.emplace_back(item.label);
        return out;
    }
};

class RecordingNotifier final : public DesktopNotifier {
  public:
    void notify(std::string_view title, std::string_view body) override {
        std::lock_guard lock(mutex_);
        shown_.emplace_back(std::string(title), std::string(body));
    }
    std::vector<std::pair<std::string, std::string>> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> shown_;
};

}  // namespace quorvin::testing
