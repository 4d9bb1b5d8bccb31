#include "local_db/open.hpp"

#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/private_file.hpp"
#include "local_db/lock_file.hpp"
#include "local_db/open_steps.hpp"
#include "local_db/salvage.hpp"

namespace quorvin {
namespace fs = std::filesystem;
namespace {

// Files made before they were created private (the database, its companions, moved-aside
// copies, the lock file) are narrowed to their owner.
void narrow_buffer_files(const fs::path& data_dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_dir, ec)) {
        if (entry.path().filename().string().starts_with("agent."))
            narrow_to_owner(entry.path());
    }
}

LocalBuffer open_at(const fs::path& data_dir, const Clock& clock) {
    if (!create_dir_all(data_dir))
        return open_steps::in_memory_fallback(DbProblem::Inaccessible, std::nullopt, std::nullopt,
                                              false);
    const fs::path db_path = data_dir / "agent.db";
    narrow_buffer_files(data_dir);
    const bool secondary = acquire_process_role(data_dir / "agent.lock") == ProcessRole::secondary;

    auto db = open_steps::open_and_check(db_path);
    if (db) {
        BufferInfo info;
        info.capture_dir = open_steps::capture_dir_for(db_path);
        info.persistent = true;
        info.secondary = secondary;
        return LocalBuffer(std::move(*db), std::move(info));
    }
    const DbProblem problem = db.error().problem;
    log::get(log::tracker)
        .debug("opening {} failed ({}): {}", db_path.string(), db_problem_name(problem),
               db.error().error.chain());
    // A secondary process never moves the file: the primary owns its repair.
    if (!is_damage(problem) || secondary)
        return open_steps::in_memory_fallback(problem, db_path, std::nullopt, secondary);
    return salvage::salvage_damaged(db_path, problem, clock);
}

void log_outcome(const LocalBuffer& buffer) {
    if (!buffer.problem() || buffer.state() == DbState::healthy)
        return;
    const auto problem = db_problem_name(*buffer.problem());
    auto& logger = log::get(log::tracker);
    if (buffer.state() == DbState::recovered) {
        logger.warn(
            "local database was damaged ({}); moved aside as {} and replaced by a new one; {} "
            "pending item(s) recovered from it",
            problem, buffer.moved_aside_path().value_or(""), buffer.salvage_counts().total());
    } else if (buffer.moved_aside_path()) {
        logger.warn(
            "local database was damaged ({}) and moved aside as {}, but a new one could not be "
            "created; running in memory this session",
            problem, *buffer.moved_aside_path());
    } else {
        logger.warn(
            "local database could not be used ({}); left in place; running in memory this "
            "session",
            problem);
    }
}

}  // namespace

LocalBuffer open_local_buffer(const std::optional<fs::path>& data_dir, const Clock& clock) {
    LocalBuffer buffer = data_dir ? open_at(*data_dir, clock)
                                  : open_steps::in_memory_fallback(
                                        DbProblem::Inaccessible, std::nullopt, std::nullopt, false);
    log_outcome(buffer);
    return buffer;
}

std::string startup_result_line(const LocalBuffer& buffer) {
    const auto problem = db_problem_name(buffer.problem().value_or(DbProblem::Other));
    switch (buffer.state()) {
        case DbState::healthy:
            return buffer.secondary() ? "db.ready role=secondary" : "db.ready";
        case DbState::recovered:
            return fmt::format("db.recovered problem={} salvaged={}", problem,
                               buffer.salvage_counts().total());
        case DbState::unavailable:
            break;
    }
    return fmt::format("db.memory problem={}", problem);
}

}  // namespace quorvin
