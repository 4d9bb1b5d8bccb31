#include <gtest/gtest.h>

#include "support/fake_http.hpp"
#include "support/temp_dir.hpp"
#include "update/download.hpp"
#include "update/fakes.hpp"

namespace quorvin::update {
namespace {

TEST(DownloadUpdate, StopsReadingAsSoonAsTheBodyExceedsTheAnnouncedSize) {
    const quorvin::testing::TempDir home;
    quorvin::testing::FakeHttp http;
    http.answer(200, std::string(100'000, 'x'));
    const auto result = cmd_download_update(http, testing::fake_env({{"HOME", home.path()}}),
                                            "https://q.example/p", std::string(64, 'a'), 100);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "download.size");
    EXPECT_LE(http.sunk_bytes(), 100u);
    EXPECT_TRUE(std::filesystem::is_empty(home / ".local/share/desktop-agent/updates"));
}

}  // namespace
}  // namespace quorvin::update
