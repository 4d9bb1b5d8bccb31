#include "update/install.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "support/temp_dir.hpp"
#include "update/fakes.hpp"

namespace quorvin::update {
namespace {
namespace fs = std::filesystem;
using quorvin::testing::TempDir;
using testing::fake_env;
using testing::read_file;

// A stand-in AppImage: a script that writes its tag and argument count to `marker`.
void write_program(const fs::path& path, std::string_view tag, const fs::path& marker) {
    std::ofstream(path) << "#!/bin/sh\necho \"" << tag << " $#\" > \"" << marker.string() << "\"\n";
    fs::permissions(path, fs::perms(0755));
}

struct RecordingLauncher final : ProcessLauncher {
    std::vector<fs::path> launched;
    bool refuse = false;
    // The single-instance name's holder, in the order things happened.
    std::vector<std::string>* events = nullptr;
    Status launch(const fs::path& program) override {
        launched.push_back(program);
        if (events)
            events->push_back("launch");
        if (refuse)
            return fail("No such file or directory (os error 2)");
        return {};
    }
};

// Makes a directory read-only for this process, root included: permission bits for other users,
// a read-only bind mount in a private mount namespace for root, who ignores permission bits.
class ReadOnlyDir {
  public:
    explicit ReadOnlyDir(fs::path dir) : dir_(std::move(dir)) {
        if (::geteuid() != 0) {
            fs::permissions(dir_, fs::perms(0555));
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            failure_ = os_error_text(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
            0) {
            failure_ = os_error_text(errno);
        }
    }
    ~ReadOnlyDir() {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
        else
            fs::permissions(dir_, fs::perms(0755));
    }
    // Why the directory could not be made read-only, if it could not.
    const std::optional<std::string>& failure() const { return failure_; }

  private:
    fs::path dir_;
    bool mounted_ = false;
    std::optional<std::string> failure_;
};

struct InstallFixture : ::testing::Test {
    TempDir root;
    fs::path home = root / "home";
    fs::path updates = home / ".local/share/desktop-agent/updates";
    fs::path apps = root / "apps";
    fs::path target = apps / "Quorvin.AppImage";
    fs::path package = updates / "quorvin-setup-0a1b2c3d4e5f6a7b.exe";
    fs::path marker = root / "ran";
    std::map<std::string, std::string> env{{"HOME", home.string()}, {"APPIMAGE", target.string()}};
    RecordingLauncher launcher;
    int stops = 0;
    std::vector<std::chrono::milliseconds> exits;

    void SetUp() override {
        fs::create_directories(updates);
        fs::create_directories(apps);
        write_program(target, "old", marker);
        write_program(package, "new", marker);
        fs::permissions(package, fs::perms(0644));  // the download's ordinary permissions
    }

    std::vector<std::string> name_events;

    Status install(const fs::path& path, ProcessLauncher& with) {
        return cmd_install_update(InstallDeps{fake_env(env), with, [this] { ++stops; },
                                              [this](auto delay) { exits.push_back(delay); },
                                              [this] { name_events.push_back("release"); },
                                              [this] { name_events.push_back("reclaim"); }},
                                  path.string());
    }
    Status install(const fs::path& path) { return install(path, launcher); }

    void expect_target_untouched() {
        EXPECT_NE(read_file(target).find("echo \"old"), std::string::npos);
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_FALSE(fs::exists(staging_path(target)));
        EXPECT_TRUE(launcher.launched.empty());
        EXPECT_TRUE(exits.empty());
        EXPECT_TRUE(name_events.empty());  // this process stays the running instance
    }
};

TEST_F(InstallFixture, SwapsLaunchesTheNewProgramAndSchedulesExit) {
    PosixProcessLauncher real;
    ASSERT_TRUE(install(package, real));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(exits, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(150)});
    EXPECT_EQ(read_file(target), read_file(package));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(apps), {}),
              std::vector<fs::path>{target});
    // The new program ran, without arguments.
    for (int i = 0; i < 200 && read_file(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(read_file(marker), "new 0\n");
}

TEST_F(InstallFixture, ReplacesLeftoversOfAnEarlierAttempt) {
    std::ofstream(staging_path(target)) << "stale staging";
    std::ofstream(backup_path(target)) << "stale backup";
    launcher.events = &name_events;
    ASSERT_TRUE(install(package));
    EXPECT_EQ(read_file(target), read_file(package));
    EXPECT_FALSE(fs::exists(staging_path(target)));
    EXPECT_FALSE(fs::exists(backup_path(target)));
    EXPECT_EQ(launcher.launched, std::vector<fs::path>{target});
    // The new version finds the name free: it becomes the running instance.
    EXPECT_EQ(name_events, (std::vector<std::string>{"release", "launch"}));
}

TEST_F(InstallFixture, RefusesBeforeStoppingTracking) {
    fs::create_directories(updates / "nested");
    std::ofstream(updates / "nested/x.exe") << "x";
    std::ofstream(home / "copy.exe") << "x";
    fs::create_symlink(home / "copy.exe", updates / "link.exe");
    fs::create_symlink(updates / "gone.exe", updates / "dangling.exe");
    struct Case {
        std::string path;
        std::map<std::string, std::string> env_change;
        const char* error;
    };
    const Case cases[] = {
        {"", {}, "install.missing"},
        {(updates / "absent.exe").string(), {}, "install.missing"},
        {(updates / "dangling.exe").string(), {}, "install.missing"},
        {(home / "copy.exe").string(), {}, "install.unexpected_path"},
        {(updates / "link.exe").string(), {}, "install.unexpected_path"},
        {(updates / "nested/x.exe").string(), {}, "install.unexpected_path"},
        {(updates / "nested/../../updates/..").string(), {}, "install.unexpected_path"},
        {package.string(), {{"APPIMAGE", "  "}}, "install.not_appimage"},
        {package.string(), {{"APPIMAGE", "apps/Quorvin.AppImage"}}, "install.not_appimage"},
        {package.string(), {{"HOME", ""}}, "failed to resolve OS-specific config dir"},
    };
    for (const auto& c : cases) {
        auto saved = env;
        for (const auto& [name, value] : c.env_change)
            env[name] = value;
        const auto result = install(c.path);
        env = saved;
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().message(), c.error) << c.path;
    }
    env.erase("APPIMAGE");
    EXPECT_EQ(install(package).error().message(), "install.not_appimage");
    EXPECT_EQ(stops, 0);
    expect_target_untouched();
}

TEST_F(InstallFixture, AcceptsAPathThatResolvesIntoTheUpdatesDirectory) {
    fs::create_directories(home / "elsewhere");
    fs::create_symlink(package, home / "elsewhere/alias.exe");
    ASSERT_TRUE(install(updates / "../updates/quorvin-setup-0a1b2c3d4e5f6a7b.exe"));
    ASSERT_TRUE(install(home / "elsewhere/alias.exe"));
    EXPECT_EQ(read_file(target), read_file(package));
}

TEST_F(InstallFixture, ReadOnlyAppImageDirectoryIsRefusedBeforeTrackingStops) {
    const ReadOnlyDir read_only(apps);
    if (read_only.failure())
        GTEST_SKIP() << "cannot make a directory read-only for root here: " << *read_only.failure();
    const auto result = install(package);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "install.not_writable");
    EXPECT_EQ(stops, 0);  // the run goes on
    expect_target_untouched();
}

TEST_F(InstallFixture, PackageThatIsNoRegularFileFailsTheCopy) {
    const auto dir_package = updates / "quorvin-setup-ffffffffffffffff.exe";
    fs::create_directories(dir_package);
    EXPECT_EQ(install(dir_package).error().message(), "install.copy_failed");
    expect_target_untouched();
}

TEST_F(InstallFixture, TargetThatCannotBeMovedAsideIsNotWritable) {
    // A backup name held by a non-empty directory: neither removable nor a rename destination
    // for a file, root included.
    fs::create_directories(backup_path(target) / "keep");
    const auto result = install(package);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "install.not_writable");
    EXPECT_EQ(stops, 1);
    expect_target_untouched();
}

TEST_F(InstallFixture, LaunchFailure) {
    launcher.refuse = true;
    launcher.events = &name_events;
    EXPECT_EQ(install(package).error().message(), "install.launch");
    EXPECT_EQ(launcher.launched, std::vector<fs::path>{target});
    EXPECT_TRUE(exits.empty());
    // This process goes on and is the running instance again.
    EXPECT_EQ(name_events, (std::vector<std::string>{"release", "launch", "reclaim"}));
}

TEST_F(InstallFixture, RealLauncherReportsAProgramThatCannotStart) {
    PosixProcessLauncher real;
    EXPECT_FALSE(real.launch(apps / "absent"));
    std::ofstream(apps / "not-executable") << "#!/bin/sh\n";
    fs::permissions(apps / "not-executable", fs::perms(0644));
    EXPECT_FALSE(real.launch(apps / "not-executable"));  // no execute bit: refused, root included
}

TEST_F(InstallFixture, FailedSwapStepsRollBack) {
    struct Case {
        const char* name;
        int fail_rename_call;  // 1: target to backup, 2: staging to target; 0: none
        bool fail_chmod;
        const char* error;
    };
    const Case cases[] = {
        {"chmod", 0, true, "install.chmod_failed"},
        {"move aside", 1, false, "install.not_writable"},
        {"replace", 2, false, "install.replace_failed"},
    };
    for (const auto& c : cases) {
        int renames = 0;
        auto ops = system_swap_ops();
        const auto real_rename = ops.rename;
        ops.rename = [&](const char* from, const char* to) {
            if (++renames == c.fail_rename_call) {
                errno = EXDEV;
                return -1;
            }
            return real_rename(from, to);
        };
        if (c.fail_chmod) {
            ops.chmod = [](const char*, unsigned) {
                errno = EPERM;
                return -1;
            };
        }
        const auto result = swap_appimage(package, target, ops);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.error) << c.name;
        EXPECT_NE(read_file(target).find("echo \"old"), std::string::npos) << c.name;
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(apps), {}),
                  std::vector<fs::path>{target})
            << c.name;
    }
}

TEST(SwapNames, StagingReplacesTheExtensionBackupAppends) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/a/Quorvin.AppImage", "/a/Quorvin.new", "/a/Quorvin.AppImage.old"},
        {"/a/quorvin", "/a/quorvin.new", "/a/quorvin.old"},
        {"/a/x.tar.gz", "/a/x.tar.new", "/a/x.tar.gz.old"},
        {"/a.b/quorvin", "/a.b/quorvin.new", "/a.b/quorvin.old"},
    };
    for (const auto& [target, staging, backup] : cases) {
        EXPECT_EQ(staging_path(target), staging);
        EXPECT_EQ(backup_path(target), backup);
    }
}

}  // namespace
}  // namespace quorvin::update
