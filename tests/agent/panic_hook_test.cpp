#include "agent/panic_hook.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PanicHookTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
    testing::TempHome home;
    std::filesystem::path log() const { return home.log_dir() / "startup.log"; }
};

TEST_F(PanicHookTest, ExceptionEscapingABackgroundThread) {
    EXPECT_DEATH(
        {
            install_panic_hook();
            std::thread([] { throw std::runtime_error("boom in worker"); }).join();
        },
        "");
    EXPECT_NE(read_file(log()).find(" PANIC at <unknown location>: boom in worker\n"),
              std::string::npos);
}

TEST_F(PanicHookTest, PanicRecordsSourceLocation) {
    EXPECT_DEATH(
        {
            install_panic_hook();
            std::thread([] { panic("disk on fire"); }).join();
        },
        "panicked at .*panic_hook_test.cpp:[0-9]+:\ndisk on fire");
    const std::string text = read_file(log());
    EXPECT_NE(text.find("panic_hook_test.cpp:"), std::string::npos);
    EXPECT_NE(text.find(": disk on fire\n"), std::string::npos);
    // One crash, one line: the abort that follows is not recorded again.
    EXPECT_EQ(text.find("PANIC"), text.rfind("PANIC"));
}

TEST_F(PanicHookTest, NonStringPayloadAndFatalSignal) {
    EXPECT_DEATH(
        {
            install_panic_hook();
            std::thread([] { throw 42; }).join();
        },
        "");
    EXPECT_NE(read_file(log()).find("PANIC at <unknown location>: <non-string panic payload>"),
              std::string::npos);
    std::filesystem::remove(log());
    EXPECT_DEATH(
        {
            install_panic_hook();
            std::raise(SIGSEGV);
        },
        "");
    EXPECT_NE(read_file(log()).find("PANIC at <unknown location>: fatal signal SIGSEGV"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvin
