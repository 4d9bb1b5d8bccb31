// Pairing end to end: a code printed by tools/devserver is imported into a real settings file,
// then the next server call finds its credentials there and reaches the server over loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "api/account.hpp"
#include "connection_code/connection_code.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"
#include "token_store/token_store.hpp"

namespace quorvin {
namespace {

// The keyring item is shared by every test of the session; this one keeps its own.
class MemorySecrets final : public SecretBackend {
  public:
    Result<std::optional<std::string>> lookup(const SecretItemName& name) override {
        const auto it = items_.find(name.service + "/" + name.account);
        return it == items_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Status store(const SecretItemName& name, std::string_view secret) override {
        items_[name.service + "/" + name.account] = std::string(secret);
        return {};
    }
    Status remove(const SecretItemName& name) override {
        items_.erase(name.service + "/" + name.account);
        return {};
    }

  private:
    std::map<std::string, std::string> items_;
};

TEST(PairingIntegration, ImportedCodeServesTheNextCall) {
    testing::TempHome home;
    testing::DevServerProcess server;
    server.start();
    MemorySecrets secrets;
    const auto store = SettingsStore::in_config_dir();

    PairingTargets targets = real_pairing_targets(store, secrets);
    const std::string code = "  " + server.connection_code().dump(2) + "\n";
    const auto imported = cmd_import_connection_code(code, targets);
    ASSERT_TRUE(imported) << imported.error().message();

    const auto settings = store.load();
    ASSERT_TRUE(settings) << settings.error().message();
    EXPECT_EQ(settings->api_base_url, server.base_url());
    EXPECT_EQ(settings->workspace_id, server.workspace_id());
    EXPECT_EQ(read_token(secrets).value(), server.token());

    std::ifstream log(home.log_dir() / "startup.log");
    std::stringstream lines;
    lines << log.rdbuf();
    EXPECT_NE(lines.str().find(" connection_code.imported\n"), std::string::npos);

    ApiServices services = real_api_services(store, secrets);
    const auto account = cmd_account_info(services);
    ASSERT_TRUE(account) << account.error().message();
    EXPECT_EQ((*account)["email"], "demo@quorvin.test");
    EXPECT_EQ(server.received("/api/me").at(0)["headers"]["authorization"],
              "Bearer " + server.token());
}

}  // namespace
}  // namespace quorvin
