#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "api/api_context.hpp"
#include "core/guarded.hpp"
#include "local_db/buffer_fixtures.hpp"
#include "local_db/local_buffer.hpp"
#include "support/fake_http.hpp"
#include "support/temp_dir.hpp"
#include "sync/connectivity.hpp"
#include "sync/upload_request.hpp"

// Buffers, contexts and fakes shared by the sync tests.
namespace quorvin::testing {

inline constexpr const char* workspace = "ws-1";
// 2026-03-01T08:00:00+00:00
inline constexpr std::int64_t t0 = 1'772'352'000;

template <class T>
T must(Result<T> result) {
    if (!result)
        throw std::runtime_error(result.error().chain());
    return std::move(*result);
}

inline SyncContext sync_context(std::string base_url = "http://sync.test/api/") {
    SyncContext context;
    context.base_url = std::move(base_url);
    context.workspace_id = workspace;
    context.bearer_token = "agent-token";
    return context;
}

// A client source handing out one fake, counting how often a client was asked for.
struct FakeClients {
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

    SyncClientSource source() const {
        return [http = http, asked = asked]() -> Result<std::shared_ptr<HttpTransport>> {
            ++*asked;
            return http;
        };
    }
};

// Statuses that script no answer at all in the case tables.
inline constexpr int no_connection = 0;
inline constexpr int no_answer_in_time = -1;

// Scripts one answer of the table: a status with its body, or a transport failure.
inline void script(FakeHttp& http, int status, std::string body = {}) {
    if (status == no_connection) {
        http.no_answer("connection refused", transport_code::connection_failed);
    } else if (status == no_answer_in_time) {
        http.no_answer("timed out", transport_code::timed_out);
    } else {
        http.answer(status, std::move(body));
    }
}

inline Json request_json(const HttpRequest& request) {
    return Json::parse(request.body.value_or("null"));
}

// Rows for the buffer of `workspace`, oldest first in the order they are added.
class BufferRows {
  public:
    explicit BufferRows(Guarded<LocalBuffer>& buffer) : buffer_(buffer) {}

    std::string segment(NewSegment row = {}) {
        if (row.workspace_id.empty())
            row.workspace_id = workspace;
        if (row.started_at == 0) {
            row.started_at = t0 + 60 * count_++;
            row.ended_at = row.started_at + 30;
            row.duration_seconds = 30;
        }
        auto id = must(buffer_.lock()->enqueue_segment(row));
        order(id, "pending_segments");
        return id;
    }

    std::string app_usage(NewAppUsage row = {}) {
        if (row.id.empty())
            row.id = "usage-" + std::to_string(count_);
        if (row.idempotency_key.empty())
            row.idempotency_key = "key-" + std::to_string(count_);
        if (row.workspace_id.empty())
            row.workspace_id = workspace;
        if (row.app_name.empty())
            row.app_name = "firefox";
        row.started_at = t0 + 60 * count_++;
        row.ended_at = row.started_at + 30;
        if (auto done = buffer_.lock()->enqueue_app_usage(row); !done)
            throw std::runtime_error(done.error().chain());
        order(row.id, "pending_app_usage");
        return row.id;
    }

    // A queued screenshot whose file holds `bytes` (no file at all with nullopt).
    std::string screenshot(std::optional<std::string> bytes = std::string("\xff\xd8jpeg\xff\xd9"),
                           NewScreenshot row = {}) {
        if (row.id.empty())
            row.id = "shot-" + std::to_string(count_);
        if (row.workspace_id.empty())
            row.workspace_id = workspace;
        row.captured_at = t0 + 60 * count_++;
        row.width_px = 1920;
        row.height_px = 1080;
        row.file_path = (buffer_.lock()->capture_dir() / (row.id + ".jpg")).string();
        if (bytes) {
            write_file(row.file_path, *bytes);
            row.file_size_bytes = static_cast<std::int64_t>(bytes->size());
        }
        if (auto done = buffer_.lock()->enqueue_screenshot(row); !done)
            throw std::runtime_error(done.error().chain());
        order(row.id, "pending_screenshots");
        return row.id;
    }

    // Column `column` of the row `id` of `table` as text ("" for NULL or no row).
    std::string column(const std::string& table, const std::string& id, const std::string& column) {
        return query_text(buffer_.lock()->database(),
                          "SELECT " + column + " FROM " + table + " WHERE id = '" + id + "'");
    }
    bool exists(const std::string& table, const std::string& id) {
        return query_int(buffer_.lock()->database(),
                         "SELECT COUNT(*) FROM " + table + " WHERE id = '" + id + "'") == 1;
    }
    void set_attempts(const std::string& table, const std::string& id, int attempts) {
        exec("UPDATE " + table + " SET attempt_count = " + std::to_string(attempts) +
             " WHERE id = '" + id + "'");
    }
    void exec(const std::string& sql) {
        if (auto done = buffer_.lock()->database().execute_batch(sql); !done)
            throw std::runtime_error(done.error().chain());
    }

  private:
    // Rows queued within one second would tie on created_at: spread them out explicitly.
    void order(const std::string& id, const std::string& table) {
        exec("UPDATE " + table + " SET created_at = " + std::to_string(t0 + order_++) +
             " WHERE id = '" + id + "'");
    }

    Guarded<LocalBuffer>& buffer_;
    int count_ = 0;
    int order_ = 0;
};

// A local buffer in memory with a capture directory of its own.
struct MemoryBuffer {
    TempDir dir;
    Guarded<LocalBuffer> buffer{must(LocalBuffer::open_in_memory(dir / "captures"))};
    BufferRows rows{buffer};
};

// A connectivity source that answers what the test says.
class FakeConnectivity final : public ConnectivitySource {
  public:
    ConnectivityAnswer query() override {
        ++queries;
        return answer.load();
    }
    std::atomic<ConnectivityAnswer> answer{ConnectivityAnswer::unknown};
    std::atomic<int> queries{0};
};

}  // namespace quorvin::testing
