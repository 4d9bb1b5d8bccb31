#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorvin {

// Names one secret item: found again by the same service and account, whoever stored it.
struct SecretItemName {
    std::string service;
    std::string account;
};

// A store of secret texts. Errors carry the store's own wording and never the secret.
class SecretBackend {
  public:
    virtual ~SecretBackend() = default;
    // The item's secret; nullopt when no item matches. More than one match is an error.
    virtual Result<std::optional<std::string>> lookup(const SecretItemName& name) = 0;
    // Creates the item, or replaces the secret of the one that exists.
    virtual Status store(const SecretItemName& name, std::string_view secret) = 0;
    // Deletes the item; no matching item counts as success.
    virtual Status remove(const SecretItemName& name) = 0;
};

// The desktop's freedesktop Secret Service on the D-Bus session bus, through libsecret. Every
// call is one round trip: nothing is cached. A backend keeps one proxy for its life and
// serialises its calls, so the agent builds one at start-up and hands it to whoever needs it.
std::unique_ptr<SecretBackend> make_secret_service_backend();

}  // namespace quorvin
