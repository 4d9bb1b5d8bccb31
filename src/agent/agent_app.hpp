#pragma once

#include <glib.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agent/window_process.hpp"
#include "commands/app_handle.hpp"
#include "commands/command_router.hpp"
#include "core/main_thread.hpp"

namespace quorvin {

// The agent's application: its GTK event loop (the tray and the bus services live on it) and its
// two windows, "main" and "update", which are shown by a window process started on demand
// (WindowProcess). Every AppHandle call is safe from any thread.
class AgentApp final : public AppHandle {
  public:
    explicit AgentApp(WindowProcessOptions options);
    ~AgentApp() override;

    // Commands from the pages go to this router; those that arrive before it is set wait.
    void set_command_router(const CommandRouter* router);

    // Starts the window process so that the pages load (and check for an update) even when
    // no window is shown; it ends again after the grace period if none is.
    void load_pages();

    AppWindow* window(std::string_view label) override;
    Status emit(std::string_view event, const Json& payload) override;
    void run_on_main_thread(std::function<void()> task) override;
    void exit(int code) override;
    void exit_after(std::chrono::milliseconds delay, int code) override;

    // Runs the event loop until exit() and returns the exit status.
    int run_event_loop();

  private:
    class Window;
    void run_command(std::string name, Json args, WindowProcess::Answer answer) const;

    MainThread main_thread_;
    GMainLoop* loop_;
    struct Waiting {
        std::string name;
        Json args;
        WindowProcess::Answer answer;
    };
    mutable std::mutex router_mutex_;
    const CommandRouter* router_ = nullptr;
    mutable std::vector<Waiting> waiting_;
    WindowProcess process_;
    std::vector<std::unique_ptr<Window>> windows_;
    int exit_code_ = 0;
};

}  // namespace quorvin
