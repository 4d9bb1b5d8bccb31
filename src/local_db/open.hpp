#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/time.hpp"
#include "local_db/local_buffer.hpp"

namespace quorvin {

// The start-up open of agent.db in the data directory (nullopt: the per-user directories could
// not be resolved). Creates the directory, takes the role with agent.lock, opens and checks the
// file, salvages a damaged one (primary only) and otherwise falls back to an in-memory database.
// Never fails; logs the outcome warning when the file could not be used as it was.
LocalBuffer open_local_buffer(const std::optional<std::filesystem::path>& data_dir,
                              const Clock& clock = system_clock());

// The start-up log line of the outcome: "db.ready", "db.ready role=secondary",
// "db.recovered problem={} salvaged={}" or "db.memory problem={}".
std::string startup_result_line(const LocalBuffer& buffer);

}  // namespace quorvin
