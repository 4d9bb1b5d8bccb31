#include "token_store/token_store.hpp"

namespace quorvin {

Result<TokenEntry> open_token_entry(SecretBackend& backend) {
    SecretItemName name{std::string(token_service), std::string(token_account)};
    if (name.service.empty() || name.account.empty())
        return fail(Error("empty service or account name").context("opening keyring entry"));
    return TokenEntry(backend, std::move(name));
}

Result<std::optional<std::string>> read_token(SecretBackend& backend) {
    auto entry = open_token_entry(backend);
    if (!entry)
        return std::unexpected(std::move(entry.error()));
    return entry->backend().lookup(entry->name());
}

Status store_token(std::string_view token, SecretBackend& backend) {
    auto entry = open_token_entry(backend);
    if (!entry)
        return std::unexpected(std::move(entry.error()));
    return with_context(entry->backend().store(entry->name(), token), "storing token in keyring");
}

Status delete_token(SecretBackend& backend) {
    auto entry = open_token_entry(backend);
    if (!entry)
        return std::unexpected(std::move(entry.error()));
    return entry->backend().remove(entry->name());
}

Result<Json> cmd_set_token(std::string_view token, SecretBackend& backend) {
    if (auto stored = store_token(token, backend); !stored)
        return std::unexpected(std::move(stored.error()));
    return Json(nullptr);
}

Result<Json> cmd_clear_token(SecretBackend& backend) {
    if (auto deleted = delete_token(backend); !deleted)
        return std::unexpected(std::move(deleted.error()));
    return Json(nullptr);
}

Result<Json> cmd_has_token(SecretBackend& backend) {
    auto token = read_token(backend);
    if (!token)
        return std::unexpected(std::move(token.error()));
    return Json(token->has_value());
}

}  // namespace quorvin
