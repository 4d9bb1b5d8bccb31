#include "local_db/db_state.hpp"

#include <sqlite3.h>

namespace quorvin {

std::string_view db_state_name(DbState state) {
    switch (state) {
        case DbState::healthy:
            return "healthy";
        case DbState::recovered:
            return "recovered";
        case DbState::unavailable:
            return "unavailable";
    }
    return "unavailable";
}

std::string_view db_problem_name(DbProblem problem) {
    switch (problem) {
        case DbProblem::NotADatabase:
            return "NotADatabase";
        case DbProblem::Malformed:
            return "Malformed";
        case DbProblem::IntegrityCheckFailed:
            return "IntegrityCheckFailed";
        case DbProblem::SchemaUnusable:
            return "SchemaUnusable";
        case DbProblem::Locked:
            return "Locked";
        case DbProblem::Inaccessible:
            return "Inaccessible";
        case DbProblem::Io:
            return "Io";
        case DbProblem::Other:
            return "Other";
    }
    return "Other";
}

bool is_damage(DbProblem problem) {
    return problem == DbProblem::NotADatabase || problem == DbProblem::Malformed ||
           problem == DbProblem::IntegrityCheckFailed || problem == DbProblem::SchemaUnusable;
}

DbProblem classify_sqlite_code(int code) {
    switch (code & 0xff) {
        case 0:
            return DbProblem::Other;
        case SQLITE_NOTADB:
            return DbProblem::NotADatabase;
        case SQLITE_CORRUPT:
            return DbProblem::Malformed;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_PROTOCOL:
            return DbProblem::Locked;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_NOTFOUND:
        case SQLITE_CANTOPEN:
            return DbProblem::Inaccessible;
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_NOMEM:
        case SQLITE_NOLFS:
            return DbProblem::Io;
        case SQLITE_INTERNAL:
        case SQLITE_ABORT:
        case SQLITE_INTERRUPT:
        case SQLITE_TOOBIG:
        case SQLITE_MISUSE:
        case SQLITE_AUTH:
        case SQLITE_RANGE:
            return DbProblem::Other;
        default:
            // SQLITE_ERROR, SQLITE_SCHEMA, SQLITE_CONSTRAINT, SQLITE_MISMATCH and the rest.
            return DbProblem::SchemaUnusable;
    }
}

}  // namespace quorvin
