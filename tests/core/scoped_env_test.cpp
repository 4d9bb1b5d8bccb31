#include "core/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvin {
namespace {

constexpr const char* name = "QUORVIN_SCOPED_ENV_TEST";

std::optional<std::string> current() {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void put(const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

TEST(ScopedEnv, SetsForItsScopeAndPutsBackWhatWasThere) {
    using Mode = ScopedEnv::Mode;
    // clang-format off
    const struct {
        std::optional<std::string> before, value;
        Mode mode;
        std::optional<std::string> during;
    } cases[] = {
        {std::nullopt, "new",        Mode::replace,    "new"},
        {"user",       "new",        Mode::replace,    "new"},
        {"",           "new",        Mode::replace,    "new"},
        {"user",       std::nullopt, Mode::replace,    std::nullopt},
        {std::nullopt, "new",        Mode::unless_set, "new"},
        {"user",       "new",        Mode::unless_set, "user"},
        {"user",       std::nullopt, Mode::unless_set, "user"},
    };
    // clang-format on
    for (const auto& c : cases) {
        put(c.before);
        {
            ScopedEnv scoped(name, c.value, c.mode);
            EXPECT_EQ(current(), c.during) << c.before.value_or("<unset>");
            scoped.restore();
            EXPECT_EQ(current(), c.before) << c.before.value_or("<unset>");
            // Restoring once is enough: a later change by someone else stays.
            put("later");
        }
        EXPECT_EQ(current(), "later") << c.before.value_or("<unset>");
    }
    {
        put("user");
        ScopedEnv scoped(name, "new");
    }
    EXPECT_EQ(current(), "user");
    put(std::nullopt);
}

}  // namespace
}  // namespace quorvin
