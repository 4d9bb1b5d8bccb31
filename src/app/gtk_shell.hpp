#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "app/command_router.hpp"
#include "app/main_thread.hpp"

namespace quorvin {

class WebWindow;

struct ShellOptions {
    // Lets WebKitWebDriver drive the windows (the e2e harness). Off in normal use.
    bool automation = false;
    // Where the web engine keeps the pages' local storage; nullopt keeps it in memory.
    std::optional<std::filesystem::path> web_data_dir;
};

// The desktop shell on GTK 3 and WebKitGTK: the windows "main" and "update" with their pages,
// served from the application's own scheme, and the command bridge. gtk_init must have run.
// Every AppHandle call is safe from any thread.
class GtkShell final : public AppHandle {
  public:
    // Creates both windows, hidden, without their pages.
    explicit GtkShell(const ShellOptions& options);
    ~GtkShell() override;

    // Starts the web engine and loads each window's page. Separate from the construction so
    // that the windows can be set up (and shown) while the engine, the slowest part of a start,
    // is not running yet.
    void load_pages();

    // Commands from the pages go to this router once it is set (before the event loop runs).
    void set_command_router(const CommandRouter* router) { router_ = router; }
    const CommandRouter* command_router() const { return router_; }
    const MainThread& main_thread() const { return main_thread_; }

    AppWindow* window(std::string_view label) override;
    Status emit(std::string_view event, const Json& payload) override;
    void run_on_main_thread(std::function<void()> task) override;
    void exit(int code) override;

    // Runs the event loop until exit() and returns the exit status.
    int run_event_loop();

  private:
    MainThread main_thread_;
    ShellOptions options_;
    const CommandRouter* router_ = nullptr;
    struct Engine;
    std::unique_ptr<Engine> engine_;
    std::vector<std::unique_ptr<WebWindow>> windows_;
    int exit_code_ = 0;
};

}  // namespace quorvin
