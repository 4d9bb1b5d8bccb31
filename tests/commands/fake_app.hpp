#pragma once

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"

namespace quorvin::testing {

// Records every request as "label.op" (or "emit:event" / "exit:code") in one shared journal, so
// tests can check the order across windows.
class Journal {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Waits (bounded) until `entry` was recorded `times` times; work on the pool finishes
    // asynchronously.
    bool wait_for(const std::string& entry, std::size_t times = 1) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return static_cast<std::size_t>(std::count(entries_.begin(), entries_.end(), entry)) >=
                   times;
        });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> entries_;
};

class FakeWindow final : public AppWindow {
  public:
    FakeWindow(std::string label, Journal& journal) : label_(std::move(label)), journal_(journal) {}

    Status show() override { return record("show", show_error); }
    Status hide() override { return record("hide", std::nullopt); }
    Status set_focus() override { return record("focus", std::nullopt); }
    Status center() override { return record("center", std::nullopt); }
    Result<bool> is_visible() override { return visible; }
    Status emit(std::string_view event, const Json& payload) override {
        journal_.add(label_ + ".emit:" + std::string(event) + "=" + payload.dump());
        return {};
    }

    bool visible = false;
    std::optional<std::string> show_error;

  private:
    Status record(const std::string& op, const std::optional<std::string>& error) {
        journal_.add(label_ + "." + op);
        if (error)
            return fail(*error);
        if (op == "show")
            visible = true;
        if (op == "hide")
            visible = false;
        return {};
    }
    std::string label_;
    Journal& journal_;
};

class FakeAppHandle final : public AppHandle {
  public:
    FakeAppHandle() : main("main", journal), update("update", journal) {}

    AppWindow* window(std::string_view label) override {
        if (label == "main" && has_main)
            return &main;
        if (label == "update")
            return &update;
        return nullptr;
    }
    Status emit(std::string_view event, const Json& payload) override {
        journal.add("emit:" + std::string(event) + "=" + payload.dump());
        return {};
    }
    void run_on_main_thread(std::function<void()> task) override { task(); }
    void exit(int code) override { journal.add("exit:" + std::to_string(code)); }
    void exit_after(std::chrono::milliseconds delay, int code) override {
        journal.add("exit_after:" + std::to_string(delay.count()) + ":" + std::to_string(code));
    }

    Journal journal;
    FakeWindow main;
    FakeWindow update;
    bool has_main = true;
};

}  // namespace quorvin::testing
