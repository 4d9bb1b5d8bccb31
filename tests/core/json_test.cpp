#include "core/json.hpp"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

TEST(ParseJsonStrict, KeepsOrderAndRefusesDuplicatesAtAnyDepth) {
    const auto ok = parse_json_strict(R"({"b": 1, "a": {"x": [1, {"y": 2}]}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->begin().key(), "b");

    struct Case {
        const char* text;
        const char* message;
    };
    const Case bad[] = {
        {R"({"a": 1, "a": 2})", "duplicate field `a`"},
        {R"({"s": {"enabled": true, "enabled": false}})", "duplicate field `enabled`"},
        // Same name in sibling objects is fine; in one object twice is not.
        {R"([{"k": 1}, {"k": 1, "k": 2}])", "duplicate field `k`"},
    };
    for (const auto& c : bad) {
        const auto result = parse_json_strict(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message(), c.message);
    }
    EXPECT_TRUE(parse_json_strict(R"([{"k": 1}, {"k": 2}])"));
    EXPECT_FALSE(parse_json_strict(R"({"a": 1} trailing)"));
    EXPECT_FALSE(parse_json_strict(""));
}

}  // namespace
}  // namespace quorvin
