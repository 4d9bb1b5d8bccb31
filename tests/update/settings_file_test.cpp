#include "update/settings_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "update/fakes.hpp"
#include "update/offer.hpp"

namespace quorvin::update {
namespace {

TEST(SettingsFileUpdateSettings, ReadsAndWritesTheSettingsFile) {
    const quorvin::testing::TempHome home;
    const auto store = SettingsStore::in_config_dir();
    SettingsFileUpdateSettings settings(store);
    EXPECT_EQ(settings.api_base_url().value(), default_api_base_url);
    EXPECT_EQ(settings.skipped_update_version().value(), std::nullopt);

    testing::FakeWindows windows;
    ASSERT_TRUE(cmd_skip_update(settings, windows, " 0.2.0 "));
    EXPECT_EQ(store.load()->skipped_update_version, "0.2.0");
    EXPECT_EQ(settings.skipped_update_version().value(), "0.2.0");

    // A file that cannot be parsed: the skip fails with the outermost message, nothing written.
    const auto path = home.config_dir() / "settings.json";
    std::ofstream(path) << "{";
    EXPECT_FALSE(settings.api_base_url());
    const auto failed = cmd_skip_update(settings, windows, "0.3.0");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "parsing " + path.string());
    EXPECT_EQ(testing::read_file(path), "{");
}

}  // namespace
}  // namespace quorvin::update
