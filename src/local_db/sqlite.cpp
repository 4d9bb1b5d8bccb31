#include "local_db/sqlite.hpp"

namespace quorvin::sqlite {

Error error_from(sqlite3* db, int rc) {
    const int primary = rc & 0xff;
    // The connection's message describes the latest failure; without one, SQLite's generic text.
    const char* message = db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : nullptr;
    return Error(message ? message : sqlite3_errstr(primary), primary);
}

Error plain_error(std::string message) {
    return Error(std::move(message), 0);
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)),
      owned_(std::move(other.owned_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        in_use_ = std::exchange(other.in_use_, nullptr);
        owned_ = std::move(other.owned_);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() {
    if (stmt_ && !owned_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        if (in_use_)
            *in_use_ = false;
    }
    owned_.reset();
    stmt_ = nullptr;
    in_use_ = nullptr;
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return fail(error_from(db(), rc));
}

Status Statement::run() {
    for (;;) {
        auto row = step();
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            return {};
    }
}

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "integer";
        case SQLITE_FLOAT:
            return "real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "blob";
        default:
            return "null";
    }
}

Error wrong_type(sqlite3_stmt* stmt, int column, const char* wanted) {
    return plain_error(fmt::format("column {} holds {} where {} was expected",
                                   sqlite3_column_name(stmt, column),
                                   type_name(sqlite3_column_type(stmt, column)), wanted));
}

}  // namespace

Result<std::int64_t> Statement::int64(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER)
        return fail(wrong_type(stmt_, column, "integer"));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return std::optional<std::int64_t>();
    return int64(column);
}

Result<std::string_view> Statement::text_view(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT)
        return fail(wrong_type(stmt_, column, "text"));
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    return std::string_view(data ? data : "", size);
}

Result<std::optional<std::string_view>> Statement::optional_text_view(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return std::optional<std::string_view>();
    return text_view(column);
}

Result<std::string> Statement::text(int column) const {
    auto view = text_view(column);
    if (!view)
        return std::unexpected(view.error());
    return std::string(*view);
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
    auto view = optional_text_view(column);
    if (!view)
        return std::unexpected(view.error());
    return *view ? std::optional<std::string>(**view) : std::nullopt;
}

namespace {

template <class T, class Read>
Status assign(T& out, Read&& value) {
    if (!value)
        return std::unexpected(value.error());
    out = std::move(*value);
    return {};
}

}  // namespace

Status Statement::read_into(int column, std::int64_t& out) const {
    return assign(out, int64(column));
}
Status Statement::read_into(int column, std::optional<std::int64_t>& out) const {
    return assign(out, optional_int64(column));
}
Status Statement::read_into(int column, bool& out) const {
    std::int64_t value = 0;
    auto read = assign(value, int64(column));
    out = value != 0;
    return read;
}
Status Statement::read_into(int column, std::string& out) const {
    return assign(out, text(column));
}
Status Statement::read_into(int column, std::optional<std::string>& out) const {
    return assign(out, optional_text(column));
}
Status Statement::read_into(int column, std::string_view& out) const {
    return assign(out, text_view(column));
}
Status Statement::read_into(int column, std::optional<std::string_view>& out) const {
    return assign(out, optional_text_view(column));
}

// ---- Database ----

Result<Database> Database::open(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    ConnectionPtr db(raw);
    if (rc != SQLITE_OK)
        return fail(error_from(raw, rc));
    sqlite3_extended_result_codes(raw, 0);
    Database result;
    result.db_ = std::move(db);
    return result;
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        cache_.clear();
        db_ = std::move(other.db_);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Database::~Database() {
    cache_.clear();
}

Result<Statement> Database::cached(std::string_view sql) {
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end()) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (rc != SQLITE_OK)
            return fail(error_from(db_.get(), rc));
        if (!raw)
            return fail(plain_error("empty statement"));
        it = cache_
                 .emplace(std::string(sql), Entry{StatementPtr(raw), std::make_unique<bool>(false)})
                 .first;
    }
    if (*it->second.in_use)
        return prepare(sql);
    *it->second.in_use = true;
    return Statement(it->second.stmt.get(), it->second.in_use.get(), nullptr);
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    StatementPtr owned(raw);
    if (rc != SQLITE_OK)
        return fail(error_from(db_.get(), rc));
    if (!raw)
        return fail(plain_error("empty statement"));
    return Statement(raw, nullptr, std::move(owned));
}

Status Database::execute_batch(const std::string& sql) {
    const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(error_from(db_.get(), rc));
    return {};
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Database& db) {
    auto stmt = db.cached("BEGIN IMMEDIATE");
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto done = stmt->execute(); !done)
        return std::unexpected(done.error());
    return Transaction(db);
}

Transaction::~Transaction() {
    // A failed statement may already have ended the transaction; only roll back an open one.
    if (db_ && !sqlite3_get_autocommit(db_->handle())) {
        if (auto stmt = db_->cached("ROLLBACK"))
            (void)stmt->execute();
    }
}

Status Transaction::commit() {
    auto stmt = db_->cached("COMMIT");
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto done = stmt->execute(); !done)
        return std::unexpected(done.error());
    db_ = nullptr;
    return {};
}

// ---- UnsyncedCommits ----

UnsyncedCommits::UnsyncedCommits(Database& db) : db_(db) {
    std::int64_t level = 0;
    {
        auto mode = db.cached("PRAGMA journal_mode");
        if (!mode || !mode->step().value_or(false) || mode->text_view(0).value_or("") != "wal")
            return;
        auto sync = db.cached("PRAGMA synchronous");
        if (!sync || !sync->step().value_or(false))
            return;
        level = sync->int64(0).value_or(0);
    }
    if (level > 1 && db.execute_batch("PRAGMA synchronous=NORMAL"))
        restore_ = level;
}

UnsyncedCommits::~UnsyncedCommits() {
    if (restore_)
        (void)db_.execute_batch(fmt::format("PRAGMA synchronous={}", *restore_));
}

}  // namespace quorvin::sqlite
