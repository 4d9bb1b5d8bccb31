#include "core/startup_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

TEST(StartupLog, AppendsTimestampedLinesAndCreatesDirectories) {
    testing::TempHome home;
    append_startup_line("startup.begin version=0.1.12");
    append_startup_line("logger.ready");
    std::ifstream in(home.log_dir() / "startup.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(std::regex_match(
        text.str(), std::regex("[0-9]+ startup.begin version=0.1.12\n[0-9]+ logger.ready\n")))
        << text.str();
}

TEST(StartupLog, UncreatableLogDirectoryIsSilentlyIgnored) {
    testing::TempHome home;
    // A plain file where the log directory should be: fails even for root.
    std::filesystem::create_directories(home.log_dir().parent_path());
    std::ofstream(home.log_dir()) << "in the way";
    append_startup_line("lost");
    EXPECT_FALSE(std::filesystem::is_directory(home.log_dir()));
}

}  // namespace
}  // namespace quorvin
