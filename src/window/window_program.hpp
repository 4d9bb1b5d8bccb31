#pragma once

#include <glib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/messages.hpp"
#include "core/json.hpp"
#include "core/main_thread.hpp"
#include "window/window_host.hpp"

namespace quorvin {

class WebWindow;

struct WindowProgramOptions {
    // Lets WebKitWebDriver drive the windows (the e2e harness). Off in normal use.
    bool automation = false;
    // Where the web engine keeps the pages' local storage; nullopt keeps it in memory.
    std::optional<std::filesystem::path> web_data_dir;
};

// The window program on GTK 3 and WebKitGTK: the windows "main" and "update" with their
// pages, served from the application's own scheme, and the bridge. Everything runs on the GTK
// main thread: the agent's requests arrive on the channel (see channel/messages.hpp) and are
// carried out there; the pages' commands go to the agent and their answers come back the same way.
// gtk_init must have run.
class WindowProgram final : public WindowHost {
  public:
    // Creates both windows, hidden, without their pages; `channel` is the socket to the agent.
    WindowProgram(const WindowProgramOptions& options, int channel);
    ~WindowProgram();
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    // Starts the web engine: its web context, and with it the network process.
    void start_engine();
    // Starts the web engine unless it runs, and loads each window's page (the web process
    // starts here).
    void load_pages();

    void forward_command(std::string_view window, std::uint64_t document, const Json& id,
                         const std::string& name, Json args) override;
    // Tells the agent whether a window is shown, when that changed.
    void report_visibility() override;
    void page_loaded(std::string_view window) override;
    const MainThread& main_thread() const override { return main_thread_; }

    WebWindow* window(std::string_view label);

    // Runs the event loop until the agent closes the channel, and gives the exit status.
    int run_event_loop();

  private:
    static gboolean on_channel(gint fd, GIOCondition condition, gpointer self);
    void handle(const Json& message);
    Json window_op(WebWindow& window, std::string_view op, bool& ok);

    MainThread main_thread_;
    WindowProgramOptions options_;
    int channel_;
    MessageReader reader_;
    std::optional<bool> reported_visible_;
    struct Engine;
    std::unique_ptr<Engine> engine_;
    std::vector<std::unique_ptr<WebWindow>> windows_;
};

}  // namespace quorvin
