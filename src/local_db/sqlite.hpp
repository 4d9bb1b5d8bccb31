#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.hpp"

// A thin layer over the SQLite C API: owning handles, a statement cache, binding that checks the
// parameter count, typed column reads that refuse NULLs and wrong types, and transactions that
// roll back unless committed. Every error carries SQLite's primary result code and message.
namespace quorvin::sqlite {

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The connection's last error: its message and the primary code of `rc`.
Error error_from(sqlite3* db, int rc);
// A failure that SQLite never saw (no result code): classified as "other" by the buffer.
Error plain_error(std::string message);

struct Null {};
inline constexpr Null null{};

// A prepared statement in use. A cached one is reset and its bindings cleared when the lease ends;
// an uncached one is finalized. Text bound through bind() must outlive the statement's use.
class Statement {
  public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    // Binds ?1..?N in order; fails without running when the statement takes another number.
    template <class... Args>
    Status bind(const Args&... args) {
        const int expected = sqlite3_bind_parameter_count(stmt_);
        if (expected != static_cast<int>(sizeof...(Args))) {
            return fail(plain_error(fmt::format("statement takes {} parameter(s), {} given",
                                                expected, sizeof...(Args))));
        }
        int index = 0;
        int rc = SQLITE_OK;
        ((rc == SQLITE_OK ? (rc = bind_one(++index, args)) : rc), ...);
        if (rc != SQLITE_OK)
            return fail(error_from(db(), rc));
        return {};
    }

    // Next row: true when a row is available, false when done.
    Result<bool> step();
    // Steps until done; for statements that return no rows (or whose rows are not wanted).
    Status run();
    // Binds and runs; answers the number of rows changed.
    template <class... Args>
    Result<std::int64_t> execute(const Args&... args) {
        if (auto bound = bind(args...); !bound)
            return std::unexpected(bound.error());
        if (auto done = run(); !done)
            return std::unexpected(done.error());
        return static_cast<std::int64_t>(sqlite3_changes64(db()));
    }

    // Column reads of the current row. Required values refuse NULL; every read refuses a
    // value stored with another type. Views stay valid until the next step.
    int column_type(int column) const { return sqlite3_column_type(stmt_, column); }
    Result<std::int64_t> int64(int column) const;
    Result<std::optional<std::int64_t>> optional_int64(int column) const;
    Result<std::string_view> text_view(int column) const;
    Result<std::optional<std::string_view>> optional_text_view(int column) const;
    Result<std::string> text(int column) const;
    Result<std::optional<std::string>> optional_text(int column) const;

    // Reads the current row's columns, from the first, into `out` in order; the first column
    // that cannot be decoded fails the whole row.
    template <class... Out>
    Status read_columns(Out&... out) const {
        int column = 0;
        Status status;
        ((status ? (status = read_into(column++, out), void()) : void()), ...);
        return status;
    }

    sqlite3_stmt* handle() const { return stmt_; }

  private:
    friend class Database;
    Statement(sqlite3_stmt* stmt, bool* in_use, StatementPtr owned)
        : stmt_(stmt), in_use_(in_use), owned_(std::move(owned)) {}
    sqlite3* db() const { return sqlite3_db_handle(stmt_); }
    void release();

    int bind_one(int i, std::int64_t v) { return sqlite3_bind_int64(stmt_, i, v); }
    int bind_one(int i, int v) { return sqlite3_bind_int64(stmt_, i, v); }
    int bind_one(int i, bool v) { return sqlite3_bind_int(stmt_, i, v ? 1 : 0); }
    int bind_one(int i, Null) { return sqlite3_bind_null(stmt_, i); }
    int bind_one(int i, std::string_view v) {
        return sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int bind_one(int i, const std::string& v) { return bind_one(i, std::string_view(v)); }
    int bind_one(int i, const char* v) { return bind_one(i, std::string_view(v)); }
    template <class T>
    int bind_one(int i, const std::optional<T>& v) {
        return v ? bind_one(i, *v) : sqlite3_bind_null(stmt_, i);
    }

    Status read_into(int column, std::int64_t& out) const;
    Status read_into(int column, std::optional<std::int64_t>& out) const;
    Status read_into(int column, bool& out) const;  // any non-zero integer is true
    Status read_into(int column, std::string& out) const;
    Status read_into(int column, std::optional<std::string>& out) const;
    Status read_into(int column, std::string_view& out) const;
    Status read_into(int column, std::optional<std::string_view>& out) const;

    sqlite3_stmt* stmt_ = nullptr;
    bool* in_use_ = nullptr;  // the cache entry's flag, for cached statements
    StatementPtr owned_;      // set for uncached statements
};

// One connection with its statement cache. Movable; statements are finalized before the
// connection closes.
class Database {
  public:
    Database() = default;
    // sqlite3_open_v2 with the given flags; the connection is closed again on failure.
    static Result<Database> open(const std::string& path, int flags);

    Database(Database&&) noexcept = default;
    Database& operator=(Database&& other) noexcept;
    ~Database();

    sqlite3* handle() const { return db_.get(); }
    explicit operator bool() const { return db_ != nullptr; }

    // A statement from the cache, prepared on first use. Falls back to a private copy when the
    // cached one is still leased.
    Result<Statement> cached(std::string_view sql);
    // A statement prepared for one use (SQL built at run time).
    Result<Statement> prepare(std::string_view sql);
    // Binds and runs a cached statement; answers the number of rows changed.
    template <class... Args>
    Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
        auto stmt = cached(sql);
        if (!stmt)
            return std::unexpected(stmt.error());
        return stmt->execute(args...);
    }
    // Runs one or more statements without parameters.
    Status execute_batch(const std::string& sql);

  private:
    struct Entry {
        StatementPtr stmt;
        std::unique_ptr<bool> in_use;
    };
    ConnectionPtr db_;
    std::unordered_map<std::string, Entry> cache_;
};

// BEGIN IMMEDIATE on construction (through begin()); ROLLBACK on destruction unless committed.
class Transaction {
  public:
    static Result<Transaction> begin(Database& db);
    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();

  private:
    explicit Transaction(Database& db) : db_(&db) {}
    Database* db_;
};

// While it lives, commits on a write-ahead-logged connection do not wait for the disk
// (synchronous=NORMAL): each stays atomic and survives a crash of the process, and reaches the
// disk with the log's next synced commit or checkpoint; only a power cut can roll the last of
// them back. Under a rollback journal nothing changes (NORMAL could damage the file there).
class UnsyncedCommits {
  public:
    explicit UnsyncedCommits(Database& db);
    ~UnsyncedCommits();
    UnsyncedCommits(const UnsyncedCommits&) = delete;
    UnsyncedCommits& operator=(const UnsyncedCommits&) = delete;

  private:
    Database& db_;
    std::optional<std::int64_t> restore_;  // the level to put back, once lowered
};

}  // namespace quorvin::sqlite
