#include "e2e/agent_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/a11y_check.hpp"
#include "support/eventually.hpp"
#include "tracker_model/segments.hpp"

extern char** environ;

namespace quorvin::e2e {
namespace {

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool alive(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

// Waits for a child of ours to end; false after the timeout.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
    return eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, timeout,
                      std::chrono::milliseconds(20));
}

// Whether status `now` shows a later sample than `before` did.
bool sampled_since(const Json& before, const Json& now) {
    for (const char* member : {"idle_seconds", "current_window", "current_app"}) {
        if (before.value(member, Json()) != now.value(member, Json()))
            return true;
    }
    return false;
}

}  // namespace

std::string agent_program() {
    const char* installed = std::getenv("QUORVIN_AGENT_BINARY");
    if (installed && installed[0] != '\0')
        return installed;
    return std::string(QUORVIN_BINARY_DIR) + "/bin/quorvin-desktop-agent";
}

// A process that has ended: gone, or a zombie none of whose threads still runs. A zombie main
// thread with live threads still holds its files, its session-bus name among them, so the next
// agent would hand over to it.
bool process_ended(pid_t pid) {
    const auto stat = process_stat(pid);
    return !stat || (stat->state == 'Z' && stat->threads == 1);
}

// Waits for a process that is not our child (the agent is the driver's) to disappear.
bool wait_gone(pid_t pid, std::chrono::milliseconds timeout) {
    return eventually([&] { return process_ended(pid); }, timeout, std::chrono::milliseconds(20));
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
    return testing::eventually(condition, timeout, interval);
}

pid_t spawn_process(std::vector<std::string> argv, const SpawnOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('=') + 1);
        const bool replaced =
            std::any_of(options.env.begin(), options.env.end(),
                        [&](const std::string& e) { return e.starts_with(name); });
        if (!replaced && !text.starts_with("XDG_DATA_HOME=") &&
            !text.starts_with("XDG_CONFIG_HOME=") && !text.starts_with("XDG_CACHE_HOME="))
            env.emplace_back(text);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> args, envp;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string log = options.log_file.empty() ? "/dev/null" : options.log_file;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

AgentSettings tracking_settings(const testing::DevServerProcess& server) {
    auto settings = default_settings();
    settings.api_base_url = server.base_url();
    settings.workspace_id = server.workspace_id();
    settings.default_project_id = "a1000000-0000-4000-8000-000000000001";  // the demo seed's
    settings.capture_interval_seconds = 2;
    // Nobody types on the test display: its idle counter runs from the start of the session.
    settings.idle_threshold_seconds = 86400;
    return settings;
}

void write_settings(const std::filesystem::path& home, const AgentSettings& settings) {
    const auto directory = home / ".config/desktop-agent";
    std::filesystem::create_directories(directory);
    const auto saved = save_settings_file(directory / "settings.json", settings);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
}

pid_t launch_again(const AgentHarness& agent, std::vector<std::string> args) {
    args.insert(args.begin(), agent_program());
    SpawnOptions options;
    options.env = {"HOME=" + agent.home().string()};
    return spawn_process(std::move(args), options);
}

int wait_exit(pid_t pid) {
    int status = 0;
    if (eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                   std::chrono::seconds(15), std::chrono::milliseconds(50)))
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<pid_t> child_processes(pid_t parent) {
    std::vector<pid_t> out;
    std::istringstream children(
        read_text(fmt::format("/proc/{}/task/{}/children", parent, parent)));
    for (pid_t pid; children >> pid;)
        out.push_back(pid);
    return out;
}

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

std::size_t page_mounts(std::string_view frontend_log) {
    return occurrences(frontend_log, "boot: ui mounted");
}

bool wait_until_kept(std::optional<Moment> opened) {
    if (!opened)
        return false;
    // The segment's length is all there is to wait for: the agent measures it on the clock.
    std::this_thread::sleep_until(*opened + std::chrono::seconds(shortest_kept_segment_seconds));
    return true;
}

Moment first_sample_by(Moment started, const AgentSettings& settings) {
    return started + 2 * std::chrono::seconds(settings.capture_interval_seconds);
}

std::vector<pid_t> process_tree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const pid_t child : child_processes(tree[i]))
            tree.push_back(child);
    }
    return tree;
}

std::optional<ProcessStat> process_stat(pid_t pid) {
    const std::string text = read_text(fmt::format("/proc/{}/stat", pid));
    // The command name (field 2) may hold spaces and parentheses; it ends at the last ") ".
    const auto name_end = text.rfind(") ");
    if (name_end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(name_end + 2));
    ProcessStat stat;
    std::string field;
    unsigned long long utime = 0, stime = 0, cutime = 0, cstime = 0;
    // Fields are numbered from 1; the state is the 3rd.
    for (int index = 3; index <= 20 && fields >> field; ++index) {
        if (index == 3)
            stat.state = field[0];
        else if (index == 10)
            stat.minor_faults = std::stoull(field);
        else if (index == 14)
            utime = std::stoull(field);
        else if (index == 15)
            stime = std::stoull(field);
        else if (index == 16)
            cutime = std::stoull(field);
        else if (index == 17)
            cstime = std::stoull(field);
        else if (index == 20)
            stat.threads = std::stol(field);
    }
    const auto ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    stat.cpu_seconds = static_cast<double>(utime + stime) / ticks;
    stat.ended_children_cpu_seconds = static_cast<double>(cutime + cstime) / ticks;
    return stat;
}

double rollup_mb(pid_t pid, std::string_view field) {
    std::istringstream rollup(read_text(fmt::format("/proc/{}/smaps_rollup", pid)));
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with(field))
            return std::stod(line.substr(field.size())) / 1024.0;
    }
    return 0;
}

double tree_rollup_mb(pid_t root, std::string_view field) {
    double total = 0;
    for (const pid_t pid : process_tree(root))
        total += rollup_mb(pid, field);
    return total;
}

AgentHarness::AgentHarness(std::string scenario, std::vector<std::string> extra_args,
                           const std::function<void(const std::filesystem::path&)>& prepare_home)
    : scenario_(std::move(scenario)),
      output_dir_(std::filesystem::path(QUORVIN_BINARY_DIR) / "e2e-screenshots" / scenario_),
      home_(dir_ / "home") {
    std::filesystem::remove_all(output_dir_);
    std::filesystem::create_directories(output_dir_);
    std::filesystem::create_directories(home_);
    if (prepare_home)
        prepare_home(home_);
    portal_ = std::make_unique<testing::StandInSettingsPortal>(2u);
    if (!portal_->serving())
        portal_.reset();
    start_driver();
    Json args = Json::array({"--automation"});
    for (const auto& arg : extra_args)
        args.push_back(arg);
    try {
        driver_.new_session(agent_program(), args);
    } catch (...) {
        // No destructor runs for a constructor that throws: end the agent (if the driver got as
        // far as starting it) and the driver here.
        const auto children = child_processes(driver_pid_);
        if (!children.empty())
            agent_pid_ = children.front();
        shut_down(true);
        throw;
    }
    const auto children = child_processes(driver_pid_);
    if (!children.empty())
        agent_pid_ = children.front();
}

AgentHarness::~AgentHarness() {
    shut_down(::testing::Test::HasFailure());
}

void AgentHarness::shut_down(bool show_log) {
    stop_agent();
    if (alive(driver_pid_)) {
        ::kill(driver_pid_, SIGTERM);
        if (!reap(driver_pid_, std::chrono::seconds(5))) {
            ::kill(driver_pid_, SIGKILL);
            reap(driver_pid_, std::chrono::seconds(5));
        }
    }
    // A failed scenario shows what the driver and the agent said, for runs whose files are gone.
    if (show_log) {
        std::ifstream log(output_dir_ / "driver-and-agent.log");
        std::deque<std::string> tail;
        for (std::string line; std::getline(log, line);) {
            tail.push_back(std::move(line));
            if (tail.size() > 80)
                tail.pop_front();
        }
        std::fprintf(stderr, "--- last lines of driver-and-agent.log ---\n");
        for (const std::string& line : tail)
            std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void AgentHarness::start_driver() {
    port_ = free_port();
    // The agent inherits the driver's environment: a HOME of its own, the session's bus and
    // display.
    SpawnOptions options;
    options.env = {"HOME=" + home_.string(), "NO_AT_BRIDGE=1"};
    options.log_file = (output_dir_ / "driver-and-agent.log").string();
    driver_pid_ = spawn_process({"WebKitWebDriver", fmt::format("--port={}", port_)}, options);
    if (driver_pid_ < 0)
        throw WebDriverError("cannot start WebKitWebDriver");
    driver_ = WebDriver(fmt::format("http://127.0.0.1:{}", port_));
    if (!eventually([&] { return driver_.ready(); }, std::chrono::seconds(10),
                    std::chrono::milliseconds(50)))
        throw WebDriverError("WebKitWebDriver did not become ready");
}

void AgentHarness::stop_agent() {
    try {
        driver_.delete_session();
    } catch (const WebDriverError&) {
    }
    if (agent_pid_ > 0 && !wait_gone(agent_pid_, std::chrono::seconds(3))) {
        ::kill(agent_pid_, SIGTERM);
        if (!wait_gone(agent_pid_, std::chrono::seconds(3)))
            ::kill(agent_pid_, SIGKILL);
        wait_gone(agent_pid_, std::chrono::seconds(3));
    }
    agent_pid_ = -1;
}

std::optional<Moment> AgentHarness::wait_for_status(const std::function<bool(const Json&)>& done) {
    if (!eventually([&] {
            const Invoked status = invoke("cmd_status");
            return status.ok && done(status.value);
        }))
        return std::nullopt;
    return std::chrono::steady_clock::now();
}

std::optional<Moment> AgentHarness::wait_for_sample(std::string_view title) {
    return wait_for_status(
        [&](const Json& status) { return status.value("current_window", Json()) == title; });
}

std::optional<Moment> AgentHarness::wait_for_next_sample() {
    const Invoked before = invoke("cmd_status");
    if (!before.ok)
        return std::nullopt;
    return wait_for_status([&](const Json& status) { return sampled_since(before.value, status); });
}

Invoked AgentHarness::invoke(std::string_view command, const Json& args) {
    const Json answer = driver_.execute_async(
        R"js(const done = arguments[arguments.length - 1];
        window.quorvin.invoke(arguments[0], arguments[1]).then(
          (value) => done({ ok: true, value: value === undefined ? null : value }),
          (error) => done({ ok: false, error: String(error) }));)js",
        Json::array({command, args}));
    Invoked out;
    out.ok = answer.value("ok", false);
    if (out.ok)
        out.value = answer.contains("value") ? answer["value"] : Json();
    else
        out.error = answer.value("error", "");
    return out;
}

bool AgentHarness::wait_until(std::string_view script, std::chrono::milliseconds timeout) {
    return eventually(
        [&] {
            try {
                const Json value = driver_.execute(script);
                return !value.is_null() && value != false && value != 0 && value != "";
            } catch (const WebDriverError&) {
                return false;  // the page may be between documents
            }
        },
        timeout);
}

bool AgentHarness::wait_for_page(std::chrono::milliseconds timeout) {
    return wait_until(
        "return document.readyState === 'complete' && !!window.quorvin && "
        "!!document.querySelector('#app, #update') && "
        "document.querySelector('#app, #update').childElementCount > 0;",
        timeout);
}

namespace {

// True once the page has been still for a quarter of a second: no change to its document and no
// transition running. A state is checked then, not while a change that is under way (a button
// enabled a moment ago fading in) would show a checker colours halfway.
constexpr std::string_view page_settled =
    "if (!window.__e2eChanged) {"
    "  window.__e2eChanged = performance.now();"
    "  new MutationObserver(() => { window.__e2eChanged = performance.now(); }).observe("
    "    document, { subtree: true, childList: true, attributes: true, characterData: true });"
    "}"
    "return performance.now() - window.__e2eChanged > 250 &&"
    " document.getAnimations().every((a) => !(a instanceof CSSTransition) ||"
    " a.playState !== 'running');";

}  // namespace

void AgentHarness::screenshot(std::string_view step) {
    ++screenshots_;
    const bool first = dark_;
    for (const bool dark : {first, !first}) {
        if (dark != dark_ && !set_dark(dark))
            break;
        EXPECT_TRUE(wait_until(page_settled)) << step << ": the page did not settle";
        const std::string name = fmt::format("{}-{}", step, dark ? "dark" : "light");
        picture(name);
        const auto violations = serious_a11y_violations(driver_);
        a11y_violations_ += violations.size();
        for (const std::string& violation : violations)
            ADD_FAILURE() << name << ": " << violation;
    }
    if (dark_ != first)
        set_dark(first);
}

bool AgentHarness::set_dark(bool dark) {
    if (!portal_)
        return false;
    portal_->set_scheme(dark ? 1u : 2u);
    dark_ = dark;
    // Followed, and done fading: the colours' transitions would show a checker mixed colours.
    const bool followed = wait_until(fmt::format(
        "return matchMedia('(prefers-color-scheme: dark)').matches === {} && (() => {{ {} }})();",
        dark, page_settled));
    EXPECT_TRUE(followed) << "the page did not follow the desktop to " << (dark ? "dark" : "light");
    return followed;
}

void AgentHarness::picture(const std::string& name) {
    // With software rendering the engine takes a screenshot after its next paint, and an idle
    // page never paints: flicker one nearly transparent pixel while the screenshot is taken.
    driver_.execute(
        "const d = document.createElement('div'); d.id = '__e2e_paint';"
        "d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;"
        "pointer-events:none;opacity:0.01';"
        "document.documentElement.appendChild(d); let n = 0;"
        "window.__e2ePaint = setInterval(() => { d.style.opacity = n++ % 2 ? '0.01' : '0.02'; },"
        " 16);");
    const std::string png = driver_.screenshot_png();
    driver_.execute(
        "clearInterval(window.__e2ePaint); document.getElementById('__e2e_paint').remove();");
    const auto path = output_dir_ / fmt::format("{:02}-{}.png", screenshots_, name);
    std::ofstream(path, std::ios::binary) << png;
}

std::string AgentHarness::startup_log() const {
    return read_text(home_ / ".local/share/logs/startup.log");
}

std::string AgentHarness::frontend_log() const {
    return read_text(home_ / ".local/share/logs/frontend.log");
}

std::string AgentHarness::agent_log() const {
    return read_text(output_dir_ / "driver-and-agent.log");
}

}  // namespace quorvin::e2e
