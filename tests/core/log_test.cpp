#include "core/log.hpp"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

TEST(LogFilter, LevelsPerTargetAndMalformedDirectives) {
    EXPECT_FALSE(log::apply_filter("warn,quorvin_desktop_agent_lib::sync=debug"));
    EXPECT_EQ(log::get(log::sync).name(), "quorvin_desktop_agent_lib::sync");
    EXPECT_EQ(log::get(log::sync).level(), spdlog::level::debug);
    EXPECT_EQ(log::get(log::tracker).level(), spdlog::level::warn);
    EXPECT_EQ(log::get().name(), "quorvin_desktop_agent_lib");

    const auto warning = log::apply_filter("loud,quorvin_desktop_agent_lib::tracker=trace");
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("loud"), std::string::npos);
    // The good directive still applies; the global level falls back to info.
    EXPECT_EQ(log::get(log::tracker).level(), spdlog::level::trace);
    EXPECT_EQ(log::get(log::screenshot).level(), spdlog::level::info);
}

}  // namespace
}  // namespace quorvin
