#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "e2e/processes.hpp"
#include "e2e/webdriver.hpp"
#include "settings/settings.hpp"
#include "support/devserver.hpp"
#include "support/stand_in_portal.hpp"
#include "support/temp_dir.hpp"

namespace quorvin::e2e {

using Moment = std::chrono::steady_clock::time_point;

// The answer of a command called through the page's own bridge.
struct Invoked {
    bool ok = false;
    Json value;         // when ok
    std::string error;  // otherwise
};

// One scenario against the real agent: a fresh HOME, WebKitWebDriver on a free port, and the
// agent binary started by it with "--automation" (plus `extra_args`). The test session's display
// and session bus are used (tools/test-session). Everything started is ended by the destructor.
//
// The desktop's colour scheme comes from a stand-in settings portal the harness serves on the
// session bus, light at the start.
//
// Each page state a scenario reaches is pictured in both colour schemes, and checked with axe-core
// in each: <build>/e2e-screenshots/<scenario>/NN-<step>-light.png and -dark.png, numbered in order.
class AgentHarness {
  public:
    // `prepare_home` may put files (settings.json...) into the fresh HOME before the start.
    explicit AgentHarness(
        std::string scenario, std::vector<std::string> extra_args = {},
        const std::function<void(const std::filesystem::path&)>& prepare_home = {});
    ~AgentHarness();
    AgentHarness(const AgentHarness&) = delete;
    AgentHarness& operator=(const AgentHarness&) = delete;

    WebDriver& driver() { return driver_; }
    const std::filesystem::path& home() const { return home_; }
    pid_t agent_pid() const { return agent_pid_; }

    // Calls a command through window.quorvin.invoke in the main window's page.
    Invoked invoke(std::string_view command, const Json& args = Json::object());
    // Polls the run's status (cmd_status) until `done` holds for it; answers when it did.
    std::optional<Moment> wait_for_status(const std::function<bool(const Json&)>& done);
    // Waits until the run's status shows `title` as the current window: the capture has sampled
    // it, and a segment of it is open from no later than the moment answered.
    std::optional<Moment> wait_for_sample(std::string_view title);
    // Waits for a sample the status did not show yet (from a stopped run, a run after a restart):
    // each sample reads the display's idle counter afresh, and nobody types on the test display.
    std::optional<Moment> wait_for_next_sample();
    // Polls `script` (a function body returning a value) until it is truthy.
    bool wait_until(std::string_view script,
                    std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Waits for the page to have mounted its bridge and its root element.
    bool wait_for_page(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The state the page is in: pictured and checked in the scheme it is in and in the other
    // one; it is then back in the first. A serious or critical violation fails the scenario.
    void screenshot(std::string_view step);
    // Sets the desktop's colour scheme and waits until the current page follows it.
    bool set_dark(bool dark);
    bool dark() const { return dark_; }
    // Serious and critical violations found so far, in every state and scheme.
    std::size_t a11y_violations() const { return a11y_violations_; }

    std::string startup_log() const;
    std::string frontend_log() const;
    // What the driver and the agent wrote on their standard error (the agent's diagnostic log).
    std::string agent_log() const;

    // Ends the agent (the session first, then signals) and waits for it to be gone.
    void stop_agent();

  private:
    void start_driver();
    void picture(const std::string& name);
    // Ends the agent and the driver; `show_log` prints the tail of their output.
    void shut_down(bool show_log);

    std::string scenario_;
    std::filesystem::path output_dir_;
    testing::TempDir dir_;
    std::filesystem::path home_;
    int port_ = 0;
    pid_t driver_pid_ = -1;
    pid_t agent_pid_ = -1;
    int screenshots_ = 0;
    std::unique_ptr<testing::StandInSettingsPortal> portal_;  // null when another owns the name
    bool dark_ = false;
    std::size_t a11y_violations_ = 0;
    WebDriver driver_{""};
};

// The agent program the scenarios start: $QUORVIN_AGENT_BINARY (an installed package's program)
// when set, otherwise the one of this build.
std::string agent_program();

// A segment is booked only from shortest_kept_segment_seconds on: waits until one open since
// `opened` lasts that long. False when it never opened.
bool wait_until_kept(std::optional<Moment> opened);

// Without automation the samples of a run are not seen: the first comes one capture period after
// the start (seen at `started`), and one period more covers a tick that runs late.
Moment first_sample_by(Moment started, const AgentSettings& settings);

// How often `what` stands in `text`.
std::size_t occurrences(std::string_view text, std::string_view what);

// How many times the main page has mounted, from a frontend.log's text (each load adds one).
std::size_t page_mounts(std::string_view frontend_log);

// How spawn_process starts a program.
struct SpawnOptions {
    // "NAME=value" entries replacing the inherited ones. The XDG base-directory variables are
    // never inherited, so a HOME given here decides every per-user directory.
    std::vector<std::string> env;
    // Standard output and error go to this file; /dev/null when empty. A pipe given as
    // `stdout_fd` takes standard output instead.
    std::string log_file;
    int stdout_fd = -1;
};

// Starts argv[0] (searched in PATH) with this process's environment changed as `options` says;
// -1 when it could not be started.
pid_t spawn_process(std::vector<std::string> argv, const SpawnOptions& options);

// Settings of an agent paired with `server`, booking to its demo project at a 2-second tick,
// never idle.
AgentSettings tracking_settings(const testing::DevServerProcess& server);

// Writes `settings` as the agent's settings.json under `home` (for a harness's prepare_home).
void write_settings(const std::filesystem::path& home, const AgentSettings& settings);

// Starts the agent binary once more on the scenario's HOME, as a user launching it a second time:
// it hands over to the running agent and exits. -1 when it could not be started.
pid_t launch_again(const AgentHarness& agent, std::vector<std::string> args = {});

// Waits for a process that is not our child (the agent is the driver's) to end; false after the
// timeout.
bool wait_gone(pid_t pid, std::chrono::milliseconds timeout);

// The exit status of a child process (128 + signal when a signal ended it); -1 when it was
// still running after 15 s (it is then killed).
int wait_exit(pid_t pid);

// Polls `condition` every `interval` until it holds; false when it still did not after `timeout`.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(60),
                std::chrono::milliseconds interval = std::chrono::milliseconds(100));

// A process that has ended: gone, or a zombie none of whose threads still runs.
bool process_ended(pid_t pid);

// The whole text of a file ("" when it does not exist).
std::string read_text(const std::filesystem::path& path);

}  // namespace quorvin::e2e
