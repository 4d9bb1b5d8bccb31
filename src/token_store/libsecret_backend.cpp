#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "token_store/secret_backend.hpp"

namespace quorvin {
namespace {

// Items are matched on these two attributes only, so an item stored by another Secret Service
// client under the same names (secret-tool, an older build) is found too.
const SecretSchema* token_schema() {
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct SecretValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

std::unexpected<Error> store_error(const ErrorPtr& error) {
    if (error)
        g_dbus_error_strip_remote_error(error.get());  // drop the "GDBus.Error:<name>: " prefix
    return fail(Error(error && error->message ? error->message : "unknown secret service error",
                      error ? error->code : 0));
}

Attributes attributes_for(const SecretItemName& name) {
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    // The table borrows the strings; `name` outlives every use.
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(name.service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("username"),
                        const_cast<char*>(name.account.c_str()));
    return attributes;
}

// Every item in any collection that carries the two attributes, unlocked when possible.
Result<ItemList> find_items(SecretService* service, const SecretItemName& name, bool load_secrets) {
    const Attributes attributes = attributes_for(name);
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GError* raw = nullptr;
    GList* items =
        secret_service_search_sync(service, token_schema(), attributes.get(), flags, nullptr, &raw);
    ErrorPtr error(raw);
    if (error)
        return store_error(error);
    return ItemList(items);
}

Status refuse_ambiguous(const ItemList& items, const SecretItemName& name) {
    const guint count = g_list_length(items.get());
    if (count > 1) {
        return fail("the secret item {}/{} is matched by {} items in the secret store",
                    name.service, name.account, count);
    }
    return {};
}

// One service proxy for the process, obtained on first use and kept until exit. Items found
// through a proxy hold only a weak pointer to it, and libsecret's shared proxy is freed when its
// last user lets go, so proxies made per call raced each other's release. Calls are serialised:
// they are few, and a store never interleaves with a delete of the same item.
class LibsecretBackend final : public SecretBackend {
  public:
    Result<std::optional<std::string>> lookup(const SecretItemName& name) override {
        std::lock_guard lock(mutex_);
        auto items = items_named(name, true);
        if (!items)
            return std::unexpected(std::move(items.error()));
        if (!*items)
            return std::optional<std::string>();
        if (auto single = refuse_ambiguous(*items, name); !single)
            return std::unexpected(std::move(single.error()));
        auto* item = SECRET_ITEM(items->get()->data);
        if (secret_item_get_locked(item))
            return fail("the secret item is locked");
        std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
        if (!value)
            return fail("the secret item holds no secret");
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        const std::string_view text(bytes, length);
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return fail("the stored secret is not valid UTF-8 text");
        return std::optional<std::string>(std::string(text));
    }

    Status store(const SecretItemName& name, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        auto items = items_named(name, false);
        if (!items)
            return std::unexpected(std::move(items.error()));
        if (auto single = refuse_ambiguous(*items, name); !single)
            return single;
        std::unique_ptr<SecretValue, SecretValueUnref> value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        GError* raw = nullptr;
        if (*items) {
            secret_item_set_secret_sync(SECRET_ITEM(items->get()->data), value.get(), nullptr,
                                        &raw);
        } else {
            const Attributes attributes = attributes_for(name);
            const std::string label = name.service + " " + name.account;
            // items_named() has opened the service.
            secret_service_store_sync(service_, token_schema(), attributes.get(),
                                      SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                      nullptr, &raw);
        }
        ErrorPtr error(raw);
        if (error)
            return store_error(error);
        return {};
    }

    Status remove(const SecretItemName& name) override {
        std::lock_guard lock(mutex_);
        auto items = items_named(name, false);
        if (!items)
            return std::unexpected(std::move(items.error()));
        if (!*items)
            return {};
        if (auto single = refuse_ambiguous(*items, name); !single)
            return single;
        GError* raw = nullptr;
        secret_item_delete_sync(SECRET_ITEM(items->get()->data), nullptr, &raw);
        ErrorPtr error(raw);
        if (error)
            return store_error(error);
        return {};
    }

  private:
    // Called with the mutex held.
    Result<ItemList> items_named(const SecretItemName& name, bool load_secrets) {
        auto service = this->service();
        if (!service)
            return std::unexpected(std::move(service.error()));
        return find_items(*service, name, load_secrets);
    }

    // Called with the mutex held. A failure is not kept: the provider may start later.
    Result<SecretService*> service() {
        if (service_)
            return service_;
        GError* raw = nullptr;
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
        ErrorPtr error(raw);
        if (!service)
            return store_error(error);
        service_ = service;  // our reference, never released
        return service_;
    }

    std::mutex mutex_;
    SecretService* service_ = nullptr;
};

}  // namespace

std::unique_ptr<SecretBackend> make_secret_service_backend() {
    return std::make_unique<LibsecretBackend>();
}

}  // namespace quorvin
