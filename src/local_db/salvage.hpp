#pragma once

#include <cstdint>
#include <filesystem>

#include "core/time.hpp"
#include "local_db/db_state.hpp"
#include "local_db/local_buffer.hpp"

// Recovery of a damaged agent.db: move it aside with its companions, create a new one and copy
// back every row that can still be read and passes its checks.
namespace quorvin::salvage {

// The whole salvage for damage `problem` found by the primary process. Never fails: a step that
// fails ends in the in-memory fallback.
LocalBuffer salvage_damaged(const std::filesystem::path& db_path, DbProblem problem,
                            const Clock& clock);

// "<db>.corrupt-<local %Y%m%d-%H%M%S>", or with "-2", "-3"... when that name or one of its
// companions ("-journal", "-wal", "-shm") exists.
std::filesystem::path choose_moved_aside_path(const std::filesystem::path& db_path, SystemTime now);

// Copies the readable, plausible rows of `moved_aside` into `target`, reading every table from
// both ends. `now` is the current Unix time; `capture_dir` the new capture directory.
SalvageCounts copy_back(sqlite::Database& target, const std::filesystem::path& moved_aside,
                        const std::filesystem::path& capture_dir, std::int64_t now);

// Keeps the five newest moved-aside files of `db_path`'s directory, companions included.
void prune_moved_aside(const std::filesystem::path& db_path);

}  // namespace quorvin::salvage
