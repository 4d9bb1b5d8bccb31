#include "local_db/housekeeping.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/log.hpp"

namespace quorvin {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t retention_seconds = 2592000;  // 30 days
constexpr std::int64_t retention_days = 30;

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

std::uint64_t changed(const Result<std::int64_t>& result) {
    return result ? static_cast<std::uint64_t>(std::max<std::int64_t>(*result, 0)) : 0;
}

std::uint64_t purge_screenshots(sqlite::Database& db, std::int64_t cutoff) {
    std::vector<std::pair<std::string, std::optional<std::string>>> old;
    {
        auto stmt =
            db.cached("SELECT id, file_path FROM pending_screenshots WHERE created_at < ?1");
        if (!stmt || !stmt->bind(cutoff))
            return 0;
        for (auto more = stmt->step(); more && *more; more = stmt->step()) {
            std::string id;
            std::optional<std::string> path;
            if (stmt->read_columns(id, path))
                old.emplace_back(std::move(id), std::move(path));
        }
    }
    std::uint64_t purged = 0;
    for (const auto& [id, path] : old) {
        std::error_code ignored;
        if (path)
            fs::remove(*path, ignored);
        auto deleted = db.execute("DELETE FROM pending_screenshots WHERE id = ?1", id);
        if (!deleted)
            break;
        purged += changed(deleted);
    }
    return purged;
}

bool has_jpg_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return ext == ".jpg";
}

// Files the screenshot loop wrote but never queued (or whose rows are gone), once they are old:
// young ones may still be waiting for their row.
std::uint64_t remove_orphaned_captures(LocalBuffer& buffer, std::int64_t now) {
    std::unordered_set<std::string> referenced;
    {
        auto stmt = buffer.database().cached("SELECT file_path FROM pending_screenshots");
        if (!stmt)
            return 0;
        for (auto more = stmt->step(); more && *more; more = stmt->step()) {
            if (auto path = stmt->optional_text(0); path && *path)
                referenced.insert(std::move(**path));
        }
    }
    std::uint64_t removed = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(buffer.capture_dir(), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (!has_jpg_extension(path) || referenced.contains(path.string()))
            continue;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        if (info.st_mtim.tv_sec >= now - retention_seconds)
            continue;
        std::error_code ignored;
        if (fs::remove(path, ignored))
            ++removed;
    }
    return removed;
}

struct StoredCheckpoint {
    SegmentCheckpoint segment;
    std::int64_t updated_at = 0;
};

std::optional<CheckpointDiscard> judge(const StoredCheckpoint& stored, std::int64_t now) {
    const auto& c = stored.segment;
    // Wide arithmetic: a damaged or hand-edited row may hold values near the integer limits.
    const __int128 drift = static_cast<__int128>(c.ended_at) - c.started_at - c.duration_seconds;
    const bool consistent = !blank(c.id) && !blank(c.workspace_id) && c.ended_at >= c.started_at &&
                            c.duration_seconds >= 0 && c.ended_at <= now + 60 && drift <= 1 &&
                            drift >= -1;
    if (!consistent)
        return CheckpointDiscard::Inconsistent;
    if (c.duration_seconds < 5)
        return CheckpointDiscard::TooShort;
    if (stored.updated_at < now - retention_seconds)
        return CheckpointDiscard::Expired;
    return std::nullopt;
}

Status queue_recovered(sqlite::Database& db, const SegmentCheckpoint& c) {
    auto tx = sqlite::Transaction::begin(db);
    if (!tx)
        return std::unexpected(tx.error());
    auto inserted = db.execute(
        "INSERT OR IGNORE INTO pending_segments (id, started_at, ended_at, app_name, "
        "window_title, duration_seconds, project_id, task_id, description, workspace_id, "
        "billable) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        c.id, c.started_at, c.ended_at, c.app_name, c.window_title, c.duration_seconds,
        c.project_id, c.task_id, c.description, c.workspace_id, c.billable);
    if (!inserted)
        return std::unexpected(inserted.error());
    if (auto cleared = db.execute("DELETE FROM open_segment_checkpoint"); !cleared)
        return std::unexpected(cleared.error());
    return tx->commit();
}

void recover_checkpoint(sqlite::Database& db, std::int64_t now, HousekeepingReport& report) {
    auto& logger = log::get(log::tracker);
    StoredCheckpoint stored;
    bool readable = false;
    {
        auto stmt = db.cached(
            "SELECT id, workspace_id, project_id, task_id, description, billable, started_at, "
            "ended_at, app_name, window_title, duration_seconds, updated_at "
            "FROM open_segment_checkpoint WHERE slot = 1");
        Result<bool> row = stmt ? stmt->step() : Result<bool>(std::unexpected(stmt.error()));
        if (!row) {
            logger.warn("could not read the segment checkpoint: {}", row.error().message());
            return;
        }
        if (!*row)
            return;
        auto& c = stored.segment;
        readable = stmt->read_columns(c.id, c.workspace_id, c.project_id, c.task_id, c.description,
                                      c.billable, c.started_at, c.ended_at, c.app_name,
                                      c.window_title, c.duration_seconds, stored.updated_at)
                       .has_value();
    }
    const auto discard = readable ? judge(stored, now) : CheckpointDiscard::Unreadable;
    if (discard) {
        if (auto deleted = db.execute("DELETE FROM open_segment_checkpoint"); !deleted) {
            logger.warn("could not read the segment checkpoint: {}", deleted.error().message());
            return;
        }
        report.discarded_checkpoint = discard;
        logger.warn("discarded an unusable segment checkpoint ({})",
                    checkpoint_discard_name(*discard));
        return;
    }
    if (auto queued = queue_recovered(db, stored.segment); !queued) {
        logger.warn("could not read the segment checkpoint: {}", queued.error().message());
        return;
    }
    const auto seconds =
        static_cast<std::uint64_t>(std::max<std::int64_t>(stored.segment.duration_seconds, 0));
    report.recovered_seconds = seconds;
    logger.warn("recovered {}s of tracking from an interrupted session; it will be synced",
                seconds);
}

}  // namespace

std::string_view checkpoint_discard_name(CheckpointDiscard reason) {
    switch (reason) {
        case CheckpointDiscard::Unreadable:
            return "Unreadable";
        case CheckpointDiscard::Inconsistent:
            return "Inconsistent";
        case CheckpointDiscard::TooShort:
            return "TooShort";
        case CheckpointDiscard::Expired:
            return "Expired";
    }
    return "Unreadable";
}

HousekeepingReport run_startup_housekeeping(LocalBuffer& buffer, const Clock& clock) {
    HousekeepingReport report;
    if (!buffer.persistent() || buffer.secondary())
        return report;
    report.ran = true;
    auto& db = buffer.database();
    auto& logger = log::get(log::tracker);
    const std::int64_t now = unix_seconds(clock.now());
    const std::int64_t cutoff = now - retention_seconds;

    report.purged_segments =
        changed(db.execute("DELETE FROM pending_segments WHERE created_at < ?1", cutoff));
    if (report.purged_segments > 0) {
        logger.warn("purged {} unsent segment(s) older than {} days on startup",
                    report.purged_segments, retention_days);
    }

    report.purged_app_usage = changed(
        db.execute("DELETE FROM pending_app_usage WHERE created_at < strftime('%s','now') - ?1",
                   retention_seconds));
    if (report.purged_app_usage > 0)
        logger.info("purged {} unsent app usage row(s) on startup", report.purged_app_usage);

    report.purged_screenshots = purge_screenshots(db, cutoff);
    if (report.purged_screenshots > 0)
        logger.info("purged {} unsent screenshot(s) on startup", report.purged_screenshots);

    report.removed_capture_files = remove_orphaned_captures(buffer, now);
    if (report.removed_capture_files > 0) {
        logger.info("removed {} capture file(s) no longer referenced by the spool",
                    report.removed_capture_files);
    }

    recover_checkpoint(db, now, report);

    report.unblocked_segments = changed(db.execute(
        "UPDATE pending_segments SET blocked_reason = NULL WHERE blocked_reason IS NOT NULL"));
    if (report.unblocked_segments > 0) {
        logger.info("retrying {} previously refused segment(s) this launch",
                    report.unblocked_segments);
    }
    return report;
}

}  // namespace quorvin
