#include "status/screenshot_notices.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvin {
namespace {

TEST(ScreenshotNotices, NotifierSlotIsFilledOnceAndTheSwitchSilencesIt) {
    ScreenshotNotices notices;
    std::vector<std::uint32_t> first, second;
    notices.announce(1);  // nothing installed: nothing happens
    EXPECT_FALSE(notices.set_notifier({}));
    EXPECT_TRUE(notices.set_notifier([&](std::uint32_t n) { first.push_back(n); }));
    EXPECT_FALSE(notices.set_notifier([&](std::uint32_t n) { second.push_back(n); }));
    EXPECT_TRUE(notices.has_notifier());
    notices.announce(3);
    notices.enabled = false;
    notices.announce(2);
    notices.enabled = true;
    notices.announce(1);
    EXPECT_EQ(first, (std::vector<std::uint32_t>{3, 1}));
    EXPECT_TRUE(second.empty());
}

}  // namespace
}  // namespace quorvin
