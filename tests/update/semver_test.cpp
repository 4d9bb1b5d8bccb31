#include "update/semver.hpp"

#include <gtest/gtest.h>

namespace quorvin::update {
namespace {

TEST(ParseSemver, AcceptsOnlyStrictVersions) {
    const char* valid[] = {"0.1.12",
                           "1.0.0-alpha",
                           "1.0.0-alpha.1",
                           "1.0.0-0.3.7",
                           "1.0.0-x.7.z.92",
                           "1.0.0+20130313144700",
                           "1.0.0-beta+exp.sha.5114f85",
                           "1.0.0+001",
                           "1.0.0-x-y-z.--",
                           "18446744073709551615.0.0"};
    for (const char* text : valid)
        EXPECT_TRUE(parse_semver(text)) << text;

    const char* invalid[] = {
        "",          "v0.2.0", "0.2",      "0.2.0.1",    "01.2.3",  "1.02.3",
        "1.2.03",    "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",  "1.2.3+a..b",
        "1.2.3-a_b", " 1.2.3", "1.2.x",    "-1.2.3",     "1.2.3+é", "18446744073709551616.0.0"};
    for (const char* text : invalid)
        EXPECT_FALSE(parse_semver(text)) << text;
}

TEST(ParseSemver, SplitsParts) {
    const auto v = parse_semver("1.22.333-rc.1-x+build.7");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 22u);
    EXPECT_EQ(v->patch, 333u);
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1-x"}));
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "7"}));
}

TEST(CompareVersions, FollowsPrecedenceThenBuildMetadata) {
    // Each pair: the first ranks strictly below the second.
    const std::pair<const char*, const char*> ascending[] = {
        {"0.1.12", "0.1.13"},
        {"0.1.9", "0.1.12"},  // numeric, not text
        {"0.9.0", "0.10.0"},
        {"1.9.9", "2.0.0"},
        {"0.1.13-beta.1", "0.1.13"},  // a release ranks above its pre-releases
        {"0.1.12", "0.1.13-beta.1"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},  // shorter list below a longer one that starts with it
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric below text
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},
        {"1.0.0-rc.1", "1.0.0-rc.1+build"},  // equal precedence: build decides
        {"1.0.0", "1.0.0+1"},
        {"1.0.0+2", "1.0.0+10"},
        {"1.0.0+9", "1.0.0+a"},
        {"1.0.0+a", "1.0.0+a.0"},
        {"1.0.0+01", "1.0.0+1"},  // same value written differently: the text breaks the tie
        {"1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000"},
    };
    for (const auto& [low, high] : ascending) {
        const auto a = parse_semver(low);
        const auto b = parse_semver(high);
        ASSERT_TRUE(a && b) << low << " " << high;
        EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::less) << low << " < " << high;
        EXPECT_EQ(compare_versions(*b, *a), std::strong_ordering::greater) << high << " > " << low;
    }
    const auto same = parse_semver("1.0.0-rc.1+b.2");
    EXPECT_EQ(compare_versions(*same, *same), std::strong_ordering::equal);
}

}  // namespace
}  // namespace quorvin::update
