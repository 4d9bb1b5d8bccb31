#include "core/private_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/startup_log.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class PrivateFile : public ::testing::Test {
  protected:
    PrivateFile() : old_umask_(::umask(022)) {}
    ~PrivateFile() override { ::umask(old_umask_); }
    testing::TempDir dir;

  private:
    mode_t old_umask_;
};

TEST_F(PrivateFile, NewFilesAreTheOwnersAloneAndOlderOnesAreNarrowed) {
    const std::optional<fs::perms> before[] = {std::nullopt, fs::perms(0644), fs::perms(0664)};
    int n = 0;
    for (const auto& mode : before) {
        for (const bool append : {true, false}) {
            const fs::path path = dir / std::to_string(n++);
            if (mode) {
                std::ofstream(path) << "old\n";
                fs::permissions(path, *mode);
            }
            if (append)
                EXPECT_TRUE(append_private(path, "line\n"));
            else
                EXPECT_TRUE(ensure_private_file(path));
            EXPECT_EQ(mode_of(path), 0600u) << path.filename();
        }
    }
}

TEST_F(PrivateFile, NarrowingTakesFromGroupAndOthersOnly) {
    const std::pair<mode_t, mode_t> cases[] = {{0644, 0600}, {0666, 0600}, {0640, 0600},
                                               {0600, 0600}, {0444, 0400}, {0755, 0700}};
    for (const auto& [before, after] : cases) {
        const fs::path path = dir / std::to_string(before);
        std::ofstream(path) << "x";
        fs::permissions(path, fs::perms(before));
        narrow_to_owner(path);
        EXPECT_EQ(mode_of(path), after) << std::oct << before;
    }
    narrow_to_owner(dir / "missing");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(PrivateFile, StartupLogIsPrivate) {
    testing::TempHome home;
    append_startup_line("startup.begin");
    EXPECT_EQ(mode_of(home.log_dir() / "startup.log"), 0600u);
}

}  // namespace
}  // namespace quorvin
