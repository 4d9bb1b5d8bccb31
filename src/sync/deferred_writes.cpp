#include "sync/deferred_writes.hpp"

#include "local_db/sqlite.hpp"

namespace quorvin {

Status DeferredWrites::later(Status (LocalBuffer::*write)(std::string_view), std::string_view id) {
    writes_.push_back(
        [write, id = std::string(id)](LocalBuffer& buffer) { return (buffer.*write)(id); });
    return {};
}

Status DeferredWrites::later(Status (LocalBuffer::*write)(std::string_view, std::string_view),
                             std::string_view id, std::string_view text) {
    writes_.push_back([write, id = std::string(id), text = std::string(text)](LocalBuffer& buffer) {
        return (buffer.*write)(id, text);
    });
    return {};
}

Status DeferredWrites::apply(LocalBuffer& buffer) const {
    if (writes_.empty())
        return {};
    // The outcomes of acknowledged uploads need not wait for the disk: a power cut that rolls
    // them back only makes those rows go again, and the server recognises each (sourceRef,
    // idempotency key, screenshot id) and answers it as already there. What is queued stays
    // durable: the next synced commit carries these pages to the disk with its own.
    const sqlite::UnsyncedCommits unsynced(buffer.database());
    auto transaction = sqlite::Transaction::begin(buffer.database());
    if (!transaction)
        return fail(std::move(transaction.error()));
    Status written;
    for (const auto& write : writes_) {
        written = write(buffer);
        if (!written)
            break;
    }
    auto committed = transaction->commit();
    if (!written)
        return written;
    return committed;
}

}  // namespace quorvin
