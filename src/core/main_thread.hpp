#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace quorvin {

// Work for the GTK main thread. Requests run in the order they were queued; a request made on
// the main thread itself runs at once (the setup hook runs before the loop does).
class MainThread {
  public:
    MainThread() : id_(std::this_thread::get_id()) {}

    bool is_current() const { return std::this_thread::get_id() == id_; }

    // Queues `task` and returns at once.
    void post(std::function<void()> task) const {
        auto* boxed = new std::function<void()>(std::move(task));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Queues `task` to run once `delay` has passed and returns at once.
    void post_after(std::chrono::milliseconds delay, std::function<void()> task) const {
        auto* boxed = new std::function<void()>(std::move(task));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Runs `task` on the main thread and waits for its result. The main thread never waits for
    // the workers, so this cannot deadlock.
    template <class F>
    auto call(F&& task) const -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (is_current())
            return task();
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        post([promise, task = std::forward<F>(task)]() mutable {
            if constexpr (std::is_void_v<R>) {
                task();
                promise->set_value();
            } else {
                promise->set_value(task());
            }
        });
        return future.get();
    }

  private:
    std::thread::id id_;
};

}  // namespace quorvin
