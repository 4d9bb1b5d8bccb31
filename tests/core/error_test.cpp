#include "core/error.hpp"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

Result<int> parse_positive(int value) {
    if (value <= 0)
        return fail("value {} is not positive", value);
    return value;
}

TEST(Error, ContextWrapsCauseAndKeepsRootCode) {
    const Error root("disk full", 13);
    const Error outer = root.context("writing settings.json").context("saving settings");
    EXPECT_EQ(outer.message(), "saving settings");
    EXPECT_EQ(outer.chain(), "saving settings: writing settings.json: disk full");
    EXPECT_EQ(outer.code(), 13);
    EXPECT_EQ(outer.root().message(), "disk full");
    ASSERT_NE(outer.cause(), nullptr);
    EXPECT_EQ(outer.cause()->message(), "writing settings.json");
}

TEST(Error, WithContextTouchesOnlyFailures) {
    EXPECT_EQ(with_context(parse_positive(3), "reading x").value(), 3);
    const auto failed = with_context(parse_positive(-1), "reading x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "reading x");
    EXPECT_EQ(failed.error().chain(), "reading x: value -1 is not positive");
}

}  // namespace
}  // namespace quorvin
