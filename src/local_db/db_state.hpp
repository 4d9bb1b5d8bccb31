#pragma once

#include <cstdint>
#include <string_view>

namespace quorvin {

// What the start-up open made of the database file; fixed for the life of the process.
enum class DbState {
    healthy,     // the file opened and checked
    recovered,   // the file was damaged, moved aside and replaced; salvage ran
    unavailable  // running on an in-memory database
};

// Why the file could not be used as it was. The first four are damage: the file is moved aside
// and salvaged. The others leave it in place.
enum class DbProblem {
    NotADatabase,
    Malformed,
    IntegrityCheckFailed,
    SchemaUnusable,
    Locked,
    Inaccessible,
    Io,
    Other,
};

// "healthy", "recovered", "unavailable": the status record's wire text.
std::string_view db_state_name(DbState state);
// "NotADatabase", ...: the names used in log lines.
std::string_view db_problem_name(DbProblem problem);
bool is_damage(DbProblem problem);

// The problem behind an SQLite primary result code; 0 (no SQLite code at all) is Other.
DbProblem classify_sqlite_code(int code);

}  // namespace quorvin
