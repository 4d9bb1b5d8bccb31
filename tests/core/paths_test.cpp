#include "core/paths.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/fake_env.hpp"

namespace quorvin {
namespace {

using testing::env_of;

struct DirsCase {
    const char* name;
    std::map<std::string, std::string> env;
    const char* data_dir;
    const char* config_dir;
    const char* log_dir;
};

TEST(ResolveDirs, FollowsXdgRules) {
    const DirsCase cases[] = {
        {"defaults",
         {{"HOME", "/home/u"}},
         "/home/u/.local/share/desktop-agent",
         "/home/u/.config/desktop-agent",
         "/home/u/.local/share/logs"},
        {"absolute xdg",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}},
         "/d/desktop-agent",
         "/c/desktop-agent",
         "/d/logs"},
        {"relative xdg means default",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel/data"}, {"XDG_CONFIG_HOME", ""}},
         "/home/u/.local/share/desktop-agent",
         "/home/u/.config/desktop-agent",
         "/home/u/.local/share/logs"},
    };
    for (const auto& c : cases) {
        const auto dirs = resolve_dirs(env_of(c.env));
        ASSERT_TRUE(dirs) << c.name;
        EXPECT_EQ(dirs->data_dir, c.data_dir) << c.name;
        EXPECT_EQ(dirs->config_dir, c.config_dir) << c.name;
        EXPECT_EQ(dirs->log_dir, c.log_dir) << c.name;
    }
}

TEST(ResolveDirs, FailsWithoutHome) {
    const auto dirs = resolve_dirs(env_of({{"XDG_DATA_HOME", "/d"}}));
    ASSERT_FALSE(dirs);
    EXPECT_EQ(dirs.error().message(), "failed to resolve OS-specific config dir");
}

}  // namespace
}  // namespace quorvin
