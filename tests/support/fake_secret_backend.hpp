#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "token_store/secret_backend.hpp"

namespace quorvin::testing {

// An in-memory secret store. Set `failure` to make every call fail with that text, as a store
// without a provider does.
class FakeSecretBackend final : public SecretBackend {
  public:
    Result<std::optional<std::string>> lookup(const SecretItemName& name) override {
        std::lock_guard lock(mutex_);
        ++lookups;
        if (failure)
            return fail(*failure);
        const auto it = items_.find(key(name));
        if (it == items_.end())
            return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Status store(const SecretItemName& name, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        if (failure)
            return fail(*failure);
        items_[key(name)] = std::string(secret);
        return {};
    }
    Status remove(const SecretItemName& name) override {
        std::lock_guard lock(mutex_);
        if (failure)
            return fail(*failure);
        items_.erase(key(name));
        return {};
    }

    // What is stored under service and account, for checks.
    std::optional<std::string> stored(const std::string& service, const std::string& account) {
        std::lock_guard lock(mutex_);
        const auto it = items_.find({service, account});
        return it == items_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    std::optional<std::string> failure;
    int lookups = 0;

  private:
    static std::pair<std::string, std::string> key(const SecretItemName& name) {
        return {name.service, name.account};
    }
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

// What a read found; a failure shows up in a comparison as "<error: ...>".
inline std::optional<std::string> found(const Result<std::optional<std::string>>& read) {
    if (!read)
        return "<error: " + read.error().chain() + ">";
    return *read;
}

}  // namespace quorvin::testing
