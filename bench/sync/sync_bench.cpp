// Drain of 10,000 queued segments to the dev server over loopback, from a durable local buffer on
// disk, with the shared sync client. Prints "bench <name> <value> <unit>" lines.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "local_db/open.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"
#include "sync/segment_drain.hpp"

namespace {

using namespace quorvin;
constexpr int segment_count = 10'000;

// Queues the segments in one transaction (the filling is not what is measured).
void queue_segments(LocalBuffer& buffer, const std::string& workspace, const std::string& project) {
    const auto sql = fmt::format(
        "BEGIN; "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
        "INSERT INTO pending_segments (id, started_at, ended_at, app_name, window_title, "
        "duration_seconds, project_id, workspace_id, created_at) "
        "SELECT printf('bench-%05d', i), 1772352000 + i * 60, 1772352030 + i * 60, 'firefox', "
        "'Quarterly report ' || i, 30, '{1}', '{2}', 1772352000 + i FROM n; "
        "COMMIT;",
        segment_count, project, workspace);
    if (auto done = buffer.database().execute_batch(sql); !done) {
        std::fprintf(stderr, "queueing failed: %s\n", done.error().chain().c_str());
        std::exit(1);
    }
}

}  // namespace

int main() {
    testing::DevServerProcess server;
    server.start();
    const auto [status, body] = server.request(
        "GET", "/api/projects", "",
        {"Authorization: Bearer " + server.token(), "x-workspace-id: " + server.workspace_id()});
    if (status != 200) {
        std::fprintf(stderr, "GET /api/projects answered %d\n", status);
        return 1;
    }
    const std::string project = Json::parse(body).at(0).at("id");

    testing::TempDir data;
    LocalBuffer opened = open_local_buffer(data.path());
    if (!opened.persistent()) {
        std::fprintf(stderr, "the buffer did not open on disk\n");
        return 1;
    }
    queue_segments(opened, server.workspace_id(), project);
    Guarded<LocalBuffer> buffer(std::move(opened));

    SyncContext context;
    context.base_url = server.base_url();
    context.workspace_id = server.workspace_id();
    context.bearer_token = server.token();
    server.clear_received();

    const auto start = std::chrono::steady_clock::now();
    std::uint32_t uploaded = 0;
    for (int pass = 0; pass < 2 * segment_count / 50; ++pass) {
        const auto result = drain_segments(context, buffer);
        if (result.failed() || result.failure != DrainFailure::none) {
            std::fprintf(stderr, "drain failed: %s\n",
                         result.failed() ? result.error->chain().c_str() : "temporary failure");
            return 1;
        }
        uploaded += result.uploaded;
        if (result.pending == 0)
            break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (uploaded != segment_count) {
        std::fprintf(stderr, "uploaded %u of %d\n", uploaded, segment_count);
        return 1;
    }
    std::printf("bench drain_segments_per_s %.0f segments/s\n", uploaded / seconds);
    std::printf("bench drain_connections %ld count\n", server.connections());
    return 0;
}
