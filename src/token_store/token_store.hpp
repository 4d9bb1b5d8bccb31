#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "token_store/secret_backend.hpp"

namespace quorvin {

inline constexpr std::string_view token_service = "quorvin-desktop-agent";
inline constexpr std::string_view token_account = "api-bearer-token";

// The start-up log line naming the store in use.
inline constexpr std::string_view token_store_startup_line =
    "token_store.persistent (secret-service; needs a running org.freedesktop.secrets provider)";

// The handle of the bearer-token item in a store.
class TokenEntry {
  public:
    TokenEntry(SecretBackend& backend, SecretItemName name)
        : backend_(&backend), name_(std::move(name)) {}
    SecretBackend& backend() const { return *backend_; }
    const SecretItemName& name() const { return name_; }

  private:
    SecretBackend* backend_;
    SecretItemName name_;
};

// Every function below reads or writes the store afresh; the token is never cached, logged,
// written to a file or put into an error text. The application passes the Secret Service.

// Failure: "opening keyring entry".
Result<TokenEntry> open_token_entry(SecretBackend& backend);

// The token (an empty text counts as a token), nullopt when none is stored, or the store's own
// error without added context.
Result<std::optional<std::string>> read_token(SecretBackend& backend);

// Stores the text exactly as given. Failure: "storing token in keyring" around the store's error.
Status store_token(std::string_view token, SecretBackend& backend);

// Removes the token; none stored counts as success.
Status delete_token(SecretBackend& backend);

// Commands; failures carry the text the front-end gets as error.message().
Result<Json> cmd_set_token(std::string_view token, SecretBackend& backend);  // null
Result<Json> cmd_clear_token(SecretBackend& backend);                        // null
Result<Json> cmd_has_token(SecretBackend& backend);                          // boolean

}  // namespace quorvin
