#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "update/download.hpp"
#include "update/fakes.hpp"

namespace quorvin::update {
namespace {

TEST(DownloadUpdate, StopsReadingAsSoonAsTheBodyExceedsTheAnnouncedSize) {
    const quorvin::testing::TempDir home;
    testing::FakeHttp http;
    http.body = std::string(100'000, 'x');
    const auto result = cmd_download_update(http, testing::fake_env({{"HOME", home.path()}}),
                                            "https://q.example/p", std::string(64, 'a'), 100);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "download.size");
    EXPECT_LE(http.consumed, 100u);
    EXPECT_TRUE(std::filesystem::is_empty(home / ".local/share/desktop-agent/updates"));
}

}  // namespace
}  // namespace quorvin::update
