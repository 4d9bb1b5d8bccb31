#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using quorvin::testing::TempDir;

constexpr uid_t nobody = 65534;
const std::string runtime = std::string(QUORVIN_BINARY_DIR) + "/appimage/quorvin-appimage-runtime";

// AppRun reports what it was given, waits for a signal or ends by one, as its first argument says.
constexpr std::string_view app_run = R"--(#!/bin/sh
case "$1" in
  report)
    shift
    printf 'APPIMAGE=%s\nAPPDIR=%s\nARGV0=%s\nOWD=%s\n' "$APPIMAGE" "$APPDIR" "$ARGV0" "$OWD"
    for arg in "$@"; do printf 'arg=[%s]\n' "$arg"; done
    printf 'fs=%s\n' "$(stat -f -c %T "$APPDIR")"
    printf 'leaked=%s\n' "$(ls -l /proc/$$/fd | grep -c -e /dev/fuse -e AppImage)"
    cat "$APPDIR/usr/share/data.txt"
    exit 7 ;;
  wait-for-term)
    trap 'echo got-term; exit 42' TERM
    printf 'APPDIR=%s\nready\n' "$APPDIR"
    while :; do sleep 0.05; done ;;
  die-by-usr1)
    kill -USR1 $$ ;;
esac
)--";

struct Outcome {
    int status = -1;  // wait status
    std::string output;
};

struct Command {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    fs::path cwd;
    bool as_nobody = false;
};

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    return out;
}

// Starts the command with stdout and stderr on one pipe; returns the pid and the pipe's read end.
std::pair<pid_t, int> start(const Command& run) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return {-1, -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        ::dup2(pipe_fds[1], 2);
        for (const auto& [name, value] : run.env)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (::chdir(run.cwd.c_str()) != 0)
            ::_exit(126);
        if (run.as_nobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(126);
        std::vector<char*> argv;
        for (const auto& arg : run.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    ::close(pipe_fds[1]);
    return {pid, pipe_fds[0]};
}

Outcome finish(pid_t pid, int out_fd) {
    Outcome outcome;
    outcome.output = read_all(out_fd);
    ::close(out_fd);
    ::waitpid(pid, &outcome.status, 0);
    return outcome;
}

Outcome run(const Command& command) {
    const auto [pid, out_fd] = start(command);
    return finish(pid, out_fd);
}

std::string line_value(const std::string& output, const std::string& key) {
    const auto at = output.find(key + "=");
    if (at == std::string::npos)
        return "<missing>";
    const auto begin = at + key.size() + 1;
    return output.substr(begin, output.find('\n', begin) - begin);
}

bool no_mount_left(const std::string& appdir) {
    // The runtime removes the folder after unmounting it (or after removing the extracted tree).
    return !appdir.empty() && !fs::exists(appdir);
}

class AppImageRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(dir_.path().c_str(), 0755);  // the FUSE-less case runs as another user
        const fs::path appdir = dir_ / "AppDir";
        fs::create_directories(appdir / "usr/share");
        std::ofstream(appdir / "AppRun") << app_run;
        fs::permissions(appdir / "AppRun", fs::perms(0755));
        std::ofstream(appdir / "usr/share/data.txt") << "payload from the image\n";
        fs::permissions(appdir / "usr/share/data.txt", fs::perms(0640));
        fs::create_symlink("usr/share/data.txt", appdir / "data-link");

        const Outcome packed = run({{QUORVIN_SOURCE_DIR "/tools/appimage/pack-appimage", runtime,
                                     appdir.string(), image_.string()},
                                    {},
                                    dir_.path()});
        ASSERT_EQ(packed.status, 0) << packed.output;
        fs::create_directories(work_);
        fs::permissions(work_, fs::perms(0777));
    }

    Command command(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        args.insert(args.begin(), image_.string());
        env.emplace("TMPDIR", work_.string());
        return {std::move(args), std::move(env), work_};
    }

    static bool fuse_usable() { return ::access("/dev/fuse", R_OK | W_OK) == 0; }

    TempDir dir_;
    fs::path image_ = dir_ / "Tiny-1.0-x86_64.AppImage";
    fs::path work_ = dir_ / "work";
};

TEST_F(AppImageRuntime, MarksItselfAsTypeTwoAndFindsItsImage) {
    std::ifstream in(image_, std::ios::binary);
    char header[11] = {};
    in.read(header, sizeof header);
    EXPECT_EQ(std::string(header + 1, 3), "ELF");
    EXPECT_EQ(std::string(header + 8, 3), std::string("AI\x02", 3));

    const Outcome offset = run(command({"--appimage-offset"}));
    ASSERT_EQ(offset.status, 0) << offset.output;
    in.seekg(std::stoll(offset.output));
    char magic[4] = {};
    in.read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic, 4), "hsqs");
}

TEST_F(AppImageRuntime, RunsAppRunWithItsEnvironmentArgumentsAndExitStatus) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* filesystem;
    };
    const std::vector<Case> cases = {
        {"mounted through FUSE", {"report", "two words", "", "-x"}, {}, "fuseblk"},
        {"extracted by option",
         {"--appimage-extract-and-run", "report", "two words", "", "-x"},
         {},
         nullptr},
        {"extracted by variable",
         {"report", "two words", "", "-x"},
         {{"APPIMAGE_EXTRACT_AND_RUN", "1"}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.filesystem && !fuse_usable()) {
            ADD_FAILURE() << "/dev/fuse is not usable here";
            continue;
        }
        const Outcome out = run(command(c.args, c.env));
        ASSERT_TRUE(WIFEXITED(out.status)) << out.output;
        EXPECT_EQ(WEXITSTATUS(out.status), 7) << out.output;
        EXPECT_EQ(line_value(out.output, "APPIMAGE"), image_.string());
        EXPECT_EQ(line_value(out.output, "ARGV0"), image_.string());
        EXPECT_EQ(line_value(out.output, "OWD"), work_.string());
        EXPECT_NE(out.output.find("arg=[two words]\narg=[]\narg=[-x]\n"), std::string::npos)
            << out.output;
        EXPECT_EQ(out.output.find("arg=[--appimage"), std::string::npos) << out.output;
        EXPECT_NE(out.output.find("payload from the image"), std::string::npos);
        EXPECT_EQ(line_value(out.output, "leaked"), "0") << "the image or /dev/fuse reached AppRun";
        const std::string appdir = line_value(out.output, "APPDIR");
        EXPECT_EQ(fs::path(appdir).parent_path(), work_) << "a private folder in TMPDIR";
        if (c.filesystem) {
            EXPECT_EQ(line_value(out.output, "fs"), c.filesystem);
        }
        EXPECT_TRUE(no_mount_left(appdir)) << appdir;
    }
}

// Reads the child's output until AppRun said it is ready; "" when it never did.
std::string wait_until_ready(int out_fd) {
    std::string seen;
    char buf[256];
    while (seen.find("ready\n") == std::string::npos) {
        pollfd p{out_fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            return "";
        const ssize_t n = ::read(out_fd, buf, sizeof buf);
        if (n <= 0)
            return "";
        seen.append(buf, static_cast<size_t>(n));
    }
    return seen;
}

bool mounted(const std::string& dir) {
    std::ifstream mounts("/proc/mounts");
    const std::string text{std::istreambuf_iterator<char>(mounts), {}};
    return text.find(" " + dir + " ") != std::string::npos;
}

TEST_F(AppImageRuntime, ForwardsSignalsAndEndsLikeAppRun) {
    for (const bool extract : {false, true}) {
        SCOPED_TRACE(extract ? "extracted" : "mounted");
        if (!extract && !fuse_usable()) {
            ADD_FAILURE() << "/dev/fuse is not usable here";
            continue;
        }
        std::map<std::string, std::string> env;
        if (extract)
            env["APPIMAGE_EXTRACT_AND_RUN"] = "1";

        auto [pid, out_fd] = start(command({"wait-for-term"}, env));
        ASSERT_NE(wait_until_ready(out_fd), "") << "AppRun never started";
        ::kill(pid, SIGTERM);
        const Outcome stopped = finish(pid, out_fd);
        ASSERT_TRUE(WIFEXITED(stopped.status)) << stopped.output;
        EXPECT_EQ(WEXITSTATUS(stopped.status), 42);
        EXPECT_NE(stopped.output.find("got-term"), std::string::npos);

        const Outcome killed = run(command({"die-by-usr1"}, env));
        ASSERT_TRUE(WIFSIGNALED(killed.status)) << killed.output;
        EXPECT_EQ(WTERMSIG(killed.status), SIGUSR1);
        EXPECT_TRUE(fs::is_empty(work_)) << "nothing left in TMPDIR";
    }
}

TEST_F(AppImageRuntime, AKilledRuntimeEndsAppRunAndLeavesNothingBehind) {
    for (const bool extract : {false, true}) {
        SCOPED_TRACE(extract ? "extracted" : "mounted");
        std::map<std::string, std::string> env;
        if (extract)
            env["APPIMAGE_EXTRACT_AND_RUN"] = "1";
        auto [pid, out_fd] = start(command({"wait-for-term"}, env));
        const std::string ready = wait_until_ready(out_fd);
        ASSERT_NE(ready, "") << "AppRun never started";
        const std::string appdir = line_value(ready, "APPDIR");
        EXPECT_EQ(mounted(appdir), !extract);

        ::kill(pid, SIGKILL);
        const Outcome killed = finish(pid, out_fd);  // reads until AppRun closed its output
        EXPECT_NE(killed.output.find("got-term"), std::string::npos) << killed.output;
        // A dead mount answers "not connected" until fusermount3 has undone it.
        const auto left = [&] {
            std::error_code ec;
            return fs::exists(appdir, ec) || ec;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (left() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(mounted(appdir));
        EXPECT_FALSE(left()) << "the watcher removes what a dead runtime left";
    }
}

TEST_F(AppImageRuntime, ExtractsIntoSquashfsRoot) {
    fs::create_directories(work_ / "squashfs-root");
    std::ofstream(work_ / "squashfs-root/AppRun") << "an older copy";

    const Outcome out = run(command({"--appimage-extract"}));
    ASSERT_EQ(out.status, 0) << out.output;
    const fs::path root = work_ / "squashfs-root";
    std::ifstream app_run_copy(root / "AppRun");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(app_run_copy), {}), app_run);
    EXPECT_EQ(fs::status(root / "AppRun").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(root / "usr/share/data.txt").permissions(), fs::perms(0640));
    ASSERT_TRUE(fs::is_symlink(root / "data-link"));
    EXPECT_EQ(fs::read_symlink(root / "data-link"), "usr/share/data.txt");
}

TEST_F(AppImageRuntime, WithoutFuseSaysSoInOneLineAndCanStillExtractAndRun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user without access to /dev/fuse";
    struct stat fuse_dev {};
    if (::stat("/dev/fuse", &fuse_dev) == 0 && (fuse_dev.st_mode & 0006) == 0006)
        GTEST_SKIP() << "/dev/fuse is open to every user here";

    Command refused = command({"report"});
    refused.as_nobody = true;
    const Outcome out = run(refused);
    ASSERT_TRUE(WIFEXITED(out.status)) << out.output;
    EXPECT_EQ(WEXITSTATUS(out.status), 127);
    EXPECT_EQ(std::count(out.output.begin(), out.output.end(), '\n'), 1) << out.output;
    EXPECT_NE(out.output.find("cannot mount the AppImage: no permission to use /dev/fuse"),
              std::string::npos)
        << out.output;
    EXPECT_NE(out.output.find("--appimage-extract-and-run"), std::string::npos);

    Command extracted = command({"report"}, {{"APPIMAGE_EXTRACT_AND_RUN", "1"}});
    extracted.as_nobody = true;
    const Outcome ran = run(extracted);
    EXPECT_EQ(WEXITSTATUS(ran.status), 7) << ran.output;
    EXPECT_NE(ran.output.find("payload from the image"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(work_));
}

TEST_F(AppImageRuntime, AnswersItsOwnOptions) {
    const Outcome version = run(command({"--appimage-version"}));
    EXPECT_EQ(version.status, 0);
    EXPECT_FALSE(version.output.empty());
    EXPECT_EQ(version.output.back(), '\n');

    const Outcome unknown = run(command({"--appimage-frobnicate"}));
    EXPECT_EQ(WEXITSTATUS(unknown.status), 127);
    EXPECT_NE(unknown.output.find("unknown option --appimage-frobnicate"), std::string::npos);

    // The runtime alone, with no image behind it.
    const fs::path bare = dir_ / "bare";
    fs::copy_file(runtime, bare);
    const Outcome lone = run({{bare.string()}, {}, dir_.path()});
    EXPECT_EQ(WEXITSTATUS(lone.status), 127);
    EXPECT_NE(lone.output.find("no SquashFS image after the runtime"), std::string::npos)
        << lone.output;
}

}  // namespace
