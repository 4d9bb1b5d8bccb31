// Against the real Secret Service of the test session (gnome-keyring, unlocked).
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/fake_secret_backend.hpp"
#include "support/temp_dir.hpp"
#include "token_store/token_store.hpp"

namespace quorvin {
namespace {

// Each test works on an item of its own, so parallel test processes never meet.
SecretItemName private_item(const char* test) {
    return {fmt::format("quorvin-test-{}-{}", test, ::getpid()), "api-bearer-token"};
}

std::string run_capturing(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 512> chunk;
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        output += chunk.data();
    ::pclose(pipe);
    return output;
}

TEST(SecretService, StoresReplacesReadsAndDeletes) {
    const auto backend = make_secret_service_backend();
    SecretBackend& store = *backend;
    const SecretItemName item = private_item("roundtrip");
    ASSERT_TRUE(store.remove(item));
    EXPECT_EQ(testing::found(store.lookup(item)), std::optional<std::string>());
    EXPECT_TRUE(store.remove(item)) << "deleting nothing succeeds";

    for (const std::string secret : {"  agk_with spaces\n", "", "agk_\xC3\xA9t\xC3\xA9"}) {
        ASSERT_TRUE(store.store(item, secret));
        EXPECT_EQ(testing::found(store.lookup(item)), std::optional<std::string>(secret));
    }
    ASSERT_TRUE(store.remove(item));
    EXPECT_EQ(testing::found(store.lookup(item)), std::optional<std::string>());
}

TEST(SecretService, SeesItemsWrittenByOtherClients) {
    const auto backend = make_secret_service_backend();
    SecretBackend& store = *backend;
    const SecretItemName item = private_item("outside");
    const std::string lookup =
        fmt::format("secret-tool lookup service {} username {}", item.service, item.account);
    ASSERT_TRUE(store.store(item, "from-agent"));
    EXPECT_EQ(run_capturing(lookup), "from-agent");

    // Replaced behind the program's back: the next read sees it, and a store replaces it.
    ASSERT_EQ(std::system(fmt::format("printf from-tool | secret-tool store --label=x service {} "
                                      "username {}",
                                      item.service, item.account)
                              .c_str()),
              0);
    EXPECT_EQ(testing::found(store.lookup(item)), std::optional<std::string>("from-tool"));
    ASSERT_TRUE(store.store(item, "again"));
    EXPECT_EQ(run_capturing(lookup), "again");
    ASSERT_TRUE(store.remove(item));
    EXPECT_EQ(run_capturing(lookup), "");
}

TEST(SecretService, TwoMatchingItemsAreAnError) {
    const auto backend = make_secret_service_backend();
    SecretBackend& store = *backend;
    SecretItemName item = private_item("twice");
    ASSERT_TRUE(store.store(item, "first"));
    // A second item with the same attributes, created without replacing the first.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_EQ(error, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_EQ(error, nullptr);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), item.service.data());
    g_hash_table_insert(attributes, const_cast<char*>("username"), item.account.data());
    SecretValue* value = secret_value_new("second", -1, "text/plain");
    SecretItem* second = secret_item_create_sync(collection, nullptr, attributes, "second", value,
                                                 SECRET_ITEM_CREATE_NONE, nullptr, &error);
    ASSERT_EQ(error, nullptr);
    secret_value_unref(value);
    g_hash_table_unref(attributes);

    const auto read = store.lookup(item);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message().find("matched by 2 items"), std::string::npos);
    EXPECT_FALSE(store.store(item, "third"));
    EXPECT_FALSE(store.remove(item));

    secret_item_delete_sync(second, nullptr, nullptr);
    g_object_unref(second);
    g_object_unref(collection);
    g_object_unref(service);
    EXPECT_EQ(testing::found(store.lookup(item)), std::optional<std::string>("first"));
    ASSERT_TRUE(store.remove(item));
}

// Concurrent first uses of the store in a fresh process (the page's start-up reads beside a
// store) once built a service proxy each and could hang or lose the store. Every operation must
// answer, and what is left is one of the secrets written (or none after a delete).
TEST(SecretService, ConcurrentFirstUsesAllAnswerAndLeaveOneWrittenSecret) {
    const struct {
        const char* mix;  // r = read, s = store, d = delete, all at once
        bool may_be_empty;
    } cases[] = {{"rrrrs", false}, {"sd", true}, {"ssssssss", false}, {"rsrdrs", true}};
    const std::string service = private_item("race").service;
    for (const auto& c : cases) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(fmt::format("{} round {}", c.mix, round));
            const std::string output = run_capturing(fmt::format(
                "timeout 60 '{}' race '{}' {}", QUORVIN_TOKEN_STORE_PROBE, service, c.mix));
            std::istringstream lines(output);
            std::string line;
            std::set<std::string> written;
            for (std::size_t i = 0; i < std::strlen(c.mix); ++i) {
                ASSERT_TRUE(std::getline(lines, line)) << output;
                EXPECT_EQ(line, fmt::format("{}{}: ok", i, c.mix[i])) << output;
                if (c.mix[i] == 's')
                    written.insert(fmt::format("secret-{}", i));
            }
            ASSERT_TRUE(std::getline(lines, line)) << output;
            ASSERT_TRUE(line.starts_with("final: ")) << output;
            const std::string final = line.substr(7);
            EXPECT_TRUE(written.contains(final) || (c.may_be_empty && final == "none")) << output;
        }
    }
    ASSERT_TRUE(make_secret_service_backend()->remove(private_item("race")));
}

// libsecret keeps its bus connection for the life of the process, so the commands run in a
// child process on a private bus that offers no Secret Service provider at all.
TEST(SecretService, WithoutAProviderEveryCommandFailsWithItsText) {
    testing::TempDir dir;
    std::ofstream(dir / "bus.conf") << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" << dir.path().string()
                                    << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    const std::string token = "agk_never-shown-4711";
    const std::string output =
        run_capturing(fmt::format("dbus-run-session --config-file='{}' -- '{}' '{}'",
                                  (dir / "bus.conf").string(), QUORVIN_TOKEN_STORE_PROBE, token));
    const std::string no_provider =
        "The name org.freedesktop.secrets was not provided by any .service files";
    EXPECT_EQ(output, "cmd_set_token: error storing token in keyring: " + no_provider +
                          "\ncmd_has_token: error " + no_provider + "\ncmd_clear_token: error " +
                          no_provider + "\n");
    EXPECT_EQ(output.find(token), std::string::npos);
}

}  // namespace
}  // namespace quorvin
