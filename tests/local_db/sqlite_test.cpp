#include "local_db/sqlite.hpp"

#include <gtest/gtest.h>

#include "local_db/db_state.hpp"

namespace quorvin {
namespace {

TEST(DbProblemClassification, PrimaryCodesMapToTheirProblem) {
    struct Case {
        int code;
        DbProblem problem;
    };
    const Case cases[] = {
        {SQLITE_NOTADB, DbProblem::NotADatabase},
        {SQLITE_CORRUPT, DbProblem::Malformed},
        {SQLITE_ERROR, DbProblem::SchemaUnusable},
        {SQLITE_SCHEMA, DbProblem::SchemaUnusable},
        {SQLITE_CONSTRAINT, DbProblem::SchemaUnusable},
        {SQLITE_MISMATCH, DbProblem::SchemaUnusable},
        {SQLITE_FORMAT, DbProblem::SchemaUnusable},  // not listed: schema
        {SQLITE_BUSY, DbProblem::Locked},
        {SQLITE_LOCKED, DbProblem::Locked},
        {SQLITE_PROTOCOL, DbProblem::Locked},
        {SQLITE_PERM, DbProblem::Inaccessible},
        {SQLITE_READONLY, DbProblem::Inaccessible},
        {SQLITE_NOTFOUND, DbProblem::Inaccessible},
        {SQLITE_CANTOPEN, DbProblem::Inaccessible},
        {SQLITE_IOERR, DbProblem::Io},
        {SQLITE_IOERR_SHORT_READ, DbProblem::Io},  // extended codes classify by their primary
        {SQLITE_FULL, DbProblem::Io},
        {SQLITE_NOMEM, DbProblem::Io},
        {SQLITE_NOLFS, DbProblem::Io},
        {SQLITE_INTERNAL, DbProblem::Other},
        {SQLITE_ABORT, DbProblem::Other},
        {SQLITE_INTERRUPT, DbProblem::Other},
        {SQLITE_TOOBIG, DbProblem::Other},
        {SQLITE_MISUSE, DbProblem::Other},
        {SQLITE_AUTH, DbProblem::Other},
        {SQLITE_RANGE, DbProblem::Other},
        {0, DbProblem::Other},  // no SQLite code at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_sqlite_code(c.code), c.problem) << "code " << c.code;
}

TEST(DbProblemClassification, OnlyTheFirstFourAreDamage) {
    const DbProblem all[] = {DbProblem::NotADatabase,
                             DbProblem::Malformed,
                             DbProblem::IntegrityCheckFailed,
                             DbProblem::SchemaUnusable,
                             DbProblem::Locked,
                             DbProblem::Inaccessible,
                             DbProblem::Io,
                             DbProblem::Other};
    const char* names[] = {"NotADatabase",
                           "Malformed",
                           "IntegrityCheckFailed",
                           "SchemaUnusable",
                           "Locked",
                           "Inaccessible",
                           "Io",
                           "Other"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(is_damage(all[i]), i < 4) << names[i];
        EXPECT_EQ(db_problem_name(all[i]), names[i]);
    }
    EXPECT_EQ(db_state_name(DbState::healthy), "healthy");
    EXPECT_EQ(db_state_name(DbState::recovered), "recovered");
    EXPECT_EQ(db_state_name(DbState::unavailable), "unavailable");
}

class SqliteLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = sqlite::Database::open(":memory:", SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(opened);
        db = std::move(*opened);
        ASSERT_TRUE(db.execute_batch("CREATE TABLE t (n INTEGER, s TEXT)"));
    }
    std::int64_t rows() {
        auto stmt = db.cached("SELECT COUNT(*) FROM t");
        EXPECT_TRUE(stmt && stmt->step());
        return *stmt->int64(0);
    }
    sqlite::Database db;
};

TEST_F(SqliteLayer, WrongParameterCountFailsWithoutRunning) {
    auto too_few = db.execute("INSERT INTO t (n, s) VALUES (?1, ?2)", std::int64_t{1});
    ASSERT_FALSE(too_few);
    EXPECT_EQ(too_few.error().code(), 0);  // never reached SQLite: classified Other
    auto unexpected = db.execute("INSERT INTO t (n) VALUES (1)", std::int64_t{1});
    ASSERT_FALSE(unexpected);
    EXPECT_EQ(rows(), 0);
}

TEST_F(SqliteLayer, ErrorsCarryThePrimaryCodeAndSqliteMessage) {
    auto missing = db.cached("SELECT nope FROM t");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), SQLITE_ERROR);
    EXPECT_EQ(missing.error().message(), "no such column: nope");

    ASSERT_TRUE(db.execute_batch("CREATE UNIQUE INDEX u ON t (n)"));
    ASSERT_TRUE(db.execute("INSERT INTO t (n) VALUES (?1)", 1));
    auto duplicate = db.execute("INSERT INTO t (n) VALUES (?1)", 1);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().code(), SQLITE_CONSTRAINT);  // not the extended code
}

TEST_F(SqliteLayer, ColumnReadsRefuseNullAndOtherTypes) {
    ASSERT_TRUE(db.execute_batch("INSERT INTO t VALUES (NULL, 'x'), ('abc', NULL)"));
    auto stmt = db.prepare("SELECT n, s FROM t ORDER BY rowid");
    ASSERT_TRUE(stmt && stmt->step().value_or(false));
    EXPECT_FALSE(stmt->int64(0));
    EXPECT_EQ(stmt->optional_int64(0).value(), std::nullopt);
    EXPECT_EQ(stmt->text(1).value(), "x");
    ASSERT_TRUE(stmt->step().value_or(false));
    EXPECT_FALSE(stmt->optional_int64(0));  // text where an integer belongs
    EXPECT_FALSE(stmt->text(1));
    EXPECT_EQ(stmt->optional_text(1).value(), std::nullopt);
}

TEST_F(SqliteLayer, CachedStatementIsReusedAndALeasedOneIsNotShared) {
    ASSERT_TRUE(db.execute_batch("INSERT INTO t (n) VALUES (1), (2)"));
    auto first = db.cached("SELECT n FROM t ORDER BY n");
    ASSERT_TRUE(first && first->step().value_or(false));
    const sqlite3_stmt* cached_handle = first->handle();
    {
        // Same SQL while the first is mid-iteration: a private copy, the first is untouched.
        auto second = db.cached("SELECT n FROM t ORDER BY n");
        ASSERT_TRUE(second && second->step().value_or(false));
        EXPECT_NE(second->handle(), cached_handle);
    }
    EXPECT_EQ(first->int64(0).value(), 1);
    ASSERT_TRUE(first->step().value_or(false));
    EXPECT_EQ(first->int64(0).value(), 2);
    first = sqlite::Statement();
    auto again = db.cached("SELECT n FROM t ORDER BY n");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle(), cached_handle);
    ASSERT_TRUE(again->step().value_or(false));  // reset on release: starts from the top
    EXPECT_EQ(again->int64(0).value(), 1);
}

TEST_F(SqliteLayer, TransactionRollsBackUnlessCommitted) {
    {
        auto tx = sqlite::Transaction::begin(db);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db.execute("INSERT INTO t (n) VALUES (?1)", 1));
    }
    EXPECT_EQ(rows(), 0);
    auto tx = sqlite::Transaction::begin(db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.execute("INSERT INTO t (n) VALUES (?1)", 2));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace quorvin
