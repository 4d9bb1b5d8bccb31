#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "local_db/local_buffer.hpp"

// Helpers that build buffer files the way an older agent, a crash or a disk fault would leave them.
namespace quorvin::testing {

// Runs SQL on a database file through its own connection, outside the buffer.
inline void exec_sql(const std::filesystem::path& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + db_path.string());
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("SQL failed: " + text);
}

// The first column of the first row, as text ("" for none or NULL).
inline std::string query_text(sqlite::Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    if (!stmt)
        throw std::runtime_error(stmt.error().message());
    auto row = stmt->step();
    if (!row || !*row || stmt->column_type(0) == SQLITE_NULL)
        return "";
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0));
    return text ? text : "";
}

inline std::int64_t query_int(sqlite::Database& db, const std::string& sql) {
    const std::string text = query_text(db, sql);
    return text.empty() ? 0 : std::stoll(text);
}

inline std::int64_t query_int(LocalBuffer& buffer, const std::string& sql) {
    return query_int(buffer.database(), sql);
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string random_bytes(std::size_t size, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(gen() & 0xff);
    return bytes;
}

// Overwrites the page holding the first occurrence of `marker` with random bytes.
inline void overwrite_page_holding(const std::filesystem::path& path, const std::string& marker,
                                   std::size_t page_size = 4096) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto at = bytes.find(marker);
    if (at == std::string::npos)
        throw std::runtime_error("marker not found: " + marker);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at / page_size * page_size));
    out << random_bytes(page_size, static_cast<unsigned>(at));
}

inline void set_mtime(const std::filesystem::path& path, std::int64_t unix_secs) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::from_sys(
                  std::chrono::sys_seconds(std::chrono::seconds(unix_secs))));
}

// A closed segment of `workspace` that started at `start` and lasted `seconds`.
inline NewSegment segment_at(std::string workspace, std::int64_t start, std::int64_t seconds = 60,
                             std::string title = "Inbox") {
    NewSegment s;
    s.workspace_id = std::move(workspace);
    s.started_at = start;
    s.ended_at = start + seconds;
    s.app_name = "mail";
    s.window_title = std::move(title);
    s.duration_seconds = seconds;
    s.project_id = "p1";
    return s;
}

}  // namespace quorvin::testing
