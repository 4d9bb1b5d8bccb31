// The self-update for real: the agent runs from its AppImage (version N) in a folder of the
// user's HOME, the dev server offers the AppImage of version N+1 (same sources, the version
// raised at build time; tools/appimage/build-update-pair, run by the e2e_appimages fixture),
// the user installs it from the update window, N swaps its own file and starts N+1. The
// failures leave N running and its file untouched. Screenshots: <build>/e2e-screenshots/appimage-*.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "e2e/agent_harness.hpp"
#include "e2e/x_windows.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"
#include "update/sha256.hpp"

namespace quorvin::e2e {
namespace {

namespace fs = std::filesystem;
using testing::DevServerProcess;
using testing::ScopedEnv;

constexpr auto long_wait = std::chrono::seconds(90);
constexpr std::string_view latest = "/downloads/desktop-linux-latest.json";

// The two AppImages the fixture built, and their versions.
struct UpdatePair {
    fs::path current, next;
    std::string current_version, next_version;
};

UpdatePair update_pair() {
    const fs::path dir = fs::path(QUORVIN_BINARY_DIR) / "appimage/update-pair";
    UpdatePair pair{dir / "current.AppImage", dir / "next.AppImage", {}, {}};
    std::ifstream versions(dir / "versions.env");
    for (std::string line; std::getline(versions, line);) {
        if (line.starts_with("current="))
            pair.current_version = line.substr(8);
        else if (line.starts_with("next="))
            pair.next_version = line.substr(5);
    }
    return pair;
}

std::string file_digest(const fs::path& path) {
    update::Sha256 digest;
    digest.update(read_text(path));
    return digest.hex_digest();
}

// Processes running `program` (their /proc/<pid>/exe), e.g. the runtime of an AppImage.
std::vector<pid_t> running(const fs::path& program) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (fs::read_symlink(entry.path() / "exe", ec) == program)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the dev server's manifest offers: version N+1 as built, with another package's digest,
// at an address that breaks off half-way; or the server's default stand-in offer.
enum class Offer { next, wrong_digest, cut_download, stand_in };

// Version N installed as ~/Applications/Quorvin.AppImage and started from there through
// WebDriver, with the update manifest on the dev server. `extract` runs it without FUSE;
// `copy_home` starts on a copy of an earlier scenario's HOME (and the AppImage in it).
struct AppImageScenario {
    AppImageScenario(std::string name, bool extract, Offer offered, const fs::path& copy_home = {})
        : pair(update_pair()),
          manifest_url((server.start(), server.origin() + std::string(latest))),
          extract_env("APPIMAGE_EXTRACT_AND_RUN",
                      extract ? std::optional<std::string>("1") : std::nullopt),
          agent(std::move(name), {}, [this, offered, &copy_home](const fs::path& home) {
              offer(offered);
              if (!copy_home.empty())
                  fs::copy(copy_home, home,
                           fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                               fs::copy_options::overwrite_existing);
              folder = home / "Applications";
              appimage = folder / "Quorvin.AppImage";
              fs::create_directories(folder);
              if (copy_home.empty()) {
                  fs::copy_file(pair.current, appimage);
                  // The shortest sampling period, so that a segment of over 5 s comes quickly.
                  AgentSettings settings = default_settings();
                  settings.capture_interval_seconds = 2;
                  // Nobody types on the test display: its idle counter runs from the start of
                  // the session, which the fixture's build of version N+1 makes long.
                  settings.idle_threshold_seconds = 86400;
                  write_settings(home, settings);
              }
              // The harness starts this program (set while the harness is being built).
              ::setenv("QUORVIN_AGENT_BINARY", appimage.c_str(), 1);
          }) {
        if (!agent.wait_for_page(long_wait))
            throw WebDriverError("the main window's page did not load");
        main = agent.driver().window_handle();
        for (const std::string& handle : agent.driver().window_handles()) {
            if (handle != main)
                update = handle;
        }
    }

    // A version the scenario started and did not end (a failed check) would take the next
    // scenario's launch as a hand-off.
    ~AppImageScenario() {
        for (const pid_t pid : running(appimage))
            ::kill(pid, SIGTERM);
        if (!eventually([&] { return running(appimage).empty(); })) {
            for (const pid_t pid : running(appimage))
                ::kill(pid, SIGKILL);
        }
    }

    // Set before the agent starts: the main window checks once, when its page loads.
    void offer(Offer offered) {
        if (offered == Offer::stand_in)
            return;
        const Json served = server.admin("POST", "/update/files", {{"path", pair.next.string()}});
        server.admin(
            "POST", "/update/manifest",
            {{"version", pair.next_version},
             {"downloadUrl", served.at(offered == Offer::cut_download ? "truncatedUrl" : "url")},
             {"sha256", offered == Offer::wrong_digest ? file_digest(pair.current)
                                                       : served.at("sha256").get<std::string>()},
             {"size", served.at("size")}});
    }

    // The update window comes up with the offer; install.
    void install_from_window() {
        agent.driver().switch_to_window(update);
        ASSERT_TRUE(agent.wait_until(
            "const v = document.querySelector('[data-testid=update-versions] strong');"
            " return document.visibilityState === 'visible' && !!v && v.textContent === " +
                Json(pair.next_version).dump() + ";",
            long_wait))
            << agent.frontend_log();
        agent.screenshot("offer");
        // A script click: the agent may be gone before an element click would answer.
        agent.driver().execute("document.querySelector('[data-testid=update-install]').click();");
    }

    UpdatePair pair;
    DevServerProcess server;
    std::string manifest_url;
    ScopedEnv manifest_env{"QUORVIN_DESKTOP_UPDATE_MANIFEST_URL", manifest_url};
    ScopedEnv binary_env{"QUORVIN_AGENT_BINARY", std::nullopt};
    ScopedEnv extract_env;
    fs::path folder, appimage;
    AgentHarness agent;
    std::string main, update;
};

class E2eAppImageUpdate : public ::testing::TestWithParam<bool> {};

TEST_P(E2eAppImageUpdate, InstallsTheNextVersionInPlaceAndStartsIt) {
    const bool extract = GetParam();
    const std::string name = extract ? "appimage-update-extracted" : "appimage-update";
    AppImageScenario s(name, extract, Offer::next);
    ASSERT_FALSE(s.pair.next_version.empty()) << "the e2e_appimages fixture did not run";
    const Invoked before = s.agent.invoke("cmd_app_info");
    ASSERT_TRUE(before.ok) << before.error;
    EXPECT_EQ(before.value.value("version", ""), s.pair.current_version);

    // Paired and tracking while the server refuses time entries: the segment the install's
    // stop closes stays queued in the spool.
    s.agent.driver().switch_to_window(s.main);
    ASSERT_TRUE(
        s.agent.invoke("cmd_import_connection_code", {{"code", s.server.connection_code().dump()}})
            .ok);
    const Invoked projects = s.agent.invoke("cmd_list_projects");
    ASSERT_TRUE(projects.ok && !projects.value.empty()) << projects.error;
    ASSERT_TRUE(s.agent
                    .invoke("cmd_set_assignment", {{"projectId", projects.value[0].at("id")},
                                                   {"taskId", nullptr},
                                                   {"description", nullptr},
                                                   {"billable", true}})
                    .ok);
    s.server.fault({{"method", "POST"}, {"path", "/api/time-entries"}, {"status", 503}});
    XWindows x;
    x.set_active(x.create_window("notes.txt — Editor", "editor"));
    ASSERT_TRUE(s.agent.invoke("cmd_start").ok);
    // The segment opens at the run's first sample; past 5 s it is booked when the install stops
    // the run.
    ASSERT_TRUE(wait_until_kept(s.agent.wait_for_sample("notes.txt — Editor")));

    const pid_t current = s.agent.agent_pid();
    s.install_from_window();
    ASSERT_TRUE(eventually([&] { return process_ended(current); }, long_wait))
        << s.agent.agent_log();

    // The file itself was swapped (not the extracted or mounted copy), nothing left beside it.
    EXPECT_EQ(file_digest(s.appimage), file_digest(s.pair.next));
    EXPECT_EQ(files_in(s.folder), std::vector<std::string>{"Quorvin.AppImage"});
    EXPECT_NE(s.agent.agent_log().find("update.appimage replaced in place"), std::string::npos);

    // N started N+1 from the same path; it wrote its start-up lines into the same HOME.
    const fs::path startup_log = s.agent.home() / ".local/share/logs/startup.log";
    EXPECT_TRUE(eventually([&] {
        return read_text(startup_log).find("startup.begin version=" + s.pair.next_version) !=
               std::string::npos;
    })) << read_text(startup_log);

    // The queued segment reached the server once, sent by N+1 (its background sync) after the
    // server took entries again.
    EXPECT_TRUE(s.server.state().at("timeEntries").empty());
    s.server.admin("DELETE", "/faults");
    std::vector<pid_t> still;
    ASSERT_TRUE(eventually([&] { return !(still = running(s.appimage)).empty(); }));
    ASSERT_TRUE(eventually([&] { return !s.server.state().at("timeEntries").empty(); },
                           std::chrono::seconds(120)))
        << s.server.received("/api/time-entries").dump();
    // Once N+1 has ended as well, nothing is left that could send the segment again.
    for (const pid_t pid : still)
        ::kill(pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return running(s.appimage).empty(); }));
    const Json entries = s.server.state().at("timeEntries");
    ASSERT_EQ(entries.size(), 1u) << entries.dump();
    EXPECT_EQ(entries[0].value("description", ""), "editor — notes.txt — Editor");

    // Started again on the same HOME, the AppImage is version N+1.
    s.agent.stop_agent();
    AppImageScenario again(name + "-again", extract, Offer::stand_in, s.agent.home());
    const Invoked after = again.agent.invoke("cmd_app_info");
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.value.value("version", ""), s.pair.next_version);
    again.agent.screenshot("next-version");
}

INSTANTIATE_TEST_SUITE_P(Runtime, E2eAppImageUpdate, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Extracted" : "Mounted"; });

TEST(E2eAppImageUpdateFailure, LeavesVersionNRunningAndItsFileUntouched) {
    struct Case {
        const char* name;
        Offer offered;
        bool read_only_folder;
        const char* reason;  // the error code the update window logs
        const char* shown;   // the update window's error line (French, the default language)
    };
    const std::vector<Case> cases = {
        {"appimage-digest", Offer::wrong_digest, false, "download.digest",
         "Le fichier téléchargé ne correspond pas à celui annoncé. Installation annulée."},
        {"appimage-cut-download", Offer::cut_download, false, "download.truncated", nullptr},
        // The folder cannot take the new file: refused before tracking stops.
        {"appimage-read-only", Offer::next, true, "install.not_writable", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppImageScenario s(c.name, false, c.offered);
        // Root writes where a file mode forbids it, not into a read-only bind mount.
        if (c.read_only_folder) {
            ASSERT_EQ(::mount(s.folder.c_str(), s.folder.c_str(), nullptr, MS_BIND, nullptr), 0);
            ASSERT_EQ(::mount(nullptr, s.folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                              nullptr),
                      0);
        }
        s.install_from_window();
        EXPECT_TRUE(s.agent.wait_until(
            "return !!document.querySelector('[data-testid=update-offer][data-phase=failed]');",
            long_wait))
            << s.agent.frontend_log();
        s.agent.screenshot("failed");
        if (c.read_only_folder)
            ::umount(s.folder.c_str());
        EXPECT_NE(s.agent.frontend_log().find(std::string("update.install: ") + c.reason),
                  std::string::npos)
            << s.agent.frontend_log();
        if (c.shown) {
            EXPECT_EQ(
                s.agent.driver().execute(
                    "return document.querySelector('[data-testid=update-error]').textContent;"),
                c.shown);
        }
        // N still answers, from its own untouched file.
        s.agent.driver().switch_to_window(s.main);
        const Invoked info = s.agent.invoke("cmd_app_info");
        ASSERT_TRUE(info.ok) << info.error;
        EXPECT_EQ(info.value.value("version", ""), s.pair.current_version);
        EXPECT_EQ(file_digest(s.appimage), file_digest(s.pair.current));
        EXPECT_EQ(files_in(s.folder), std::vector<std::string>{"Quorvin.AppImage"});
    }
}

}  // namespace
}  // namespace quorvin::e2e
