#include "token_store/token_store.hpp"

#include <gtest/gtest.h>

#include "support/fake_secret_backend.hpp"

namespace quorvin {
namespace {

using testing::FakeSecretBackend;

TEST(TokenStore, StoresTheTextExactlyUnderTheAgentsItem) {
    FakeSecretBackend store;
    auto has = cmd_has_token(store);
    ASSERT_TRUE(has);
    EXPECT_EQ(*has, false);
    EXPECT_TRUE(cmd_clear_token(store));  // nothing to delete is fine

    for (const std::string token : {"  agk_abc def \n", "", "second"}) {
        const auto set = cmd_set_token(token, store);
        ASSERT_TRUE(set);
        EXPECT_TRUE(set->is_null());
        EXPECT_EQ(store.stored("quorvin-desktop-agent", "api-bearer-token"), token);
        EXPECT_EQ(store.size(), 1u);
        EXPECT_EQ(testing::found(read_token(store)), std::optional<std::string>(token));
        has = cmd_has_token(store);
        ASSERT_TRUE(has);
        EXPECT_EQ(*has, true) << "even an empty token counts";
    }

    const auto cleared = cmd_clear_token(store);
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(cleared->is_null());
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(testing::found(read_token(store)), std::optional<std::string>());
}

TEST(TokenStore, ReadsAfreshEveryTime) {
    FakeSecretBackend store;
    ASSERT_TRUE(store_token("one", store));
    EXPECT_EQ(testing::found(read_token(store)), std::optional<std::string>("one"));
    // Changed behind the program's back: seen at the next read.
    ASSERT_TRUE(store.store({"quorvin-desktop-agent", "api-bearer-token"}, "two"));
    EXPECT_EQ(testing::found(read_token(store)), std::optional<std::string>("two"));
    ASSERT_TRUE(store.remove({"quorvin-desktop-agent", "api-bearer-token"}));
    EXPECT_EQ(testing::found(read_token(store)), std::optional<std::string>());
    EXPECT_EQ(store.lookups, 3);
}

TEST(TokenStore, FailuresAnswerTheirOwnTexts) {
    FakeSecretBackend store;
    ASSERT_TRUE(store_token("kept", store));
    store.failure = "The name org.freedesktop.secrets was not provided by any .service files";

    const auto set = cmd_set_token("agk_new-secret", store);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message(), "storing token in keyring");
    ASSERT_NE(set.error().cause(), nullptr);
    EXPECT_EQ(set.error().cause()->message(), *store.failure);
    EXPECT_EQ(set.error().chain().find("agk_new-secret"), std::string::npos);

    // Reads and deletes answer the store's text with nothing added.
    const Result<Json> answers[] = {cmd_has_token(store), cmd_clear_token(store)};
    for (const auto& answer : answers) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().chain(), *store.failure);
    }
    ASSERT_FALSE(read_token(store));

    store.failure.reset();
    EXPECT_EQ(testing::found(read_token(store)), std::optional<std::string>("kept"));
}

}  // namespace
}  // namespace quorvin
