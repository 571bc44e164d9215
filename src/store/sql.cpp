/*
 * Turns names and times into text for SQL, sorts SQLite result codes into StoreProblem values, and
 * ties transactions to scopes. A WriteUnit begins on construction and is undone on destruction
 * unless commit() succeeded first; a ReadTransaction simply ends with COMMIT.
 */
#include "store/sql.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "core/text.h"

namespace store {

std::string format_local_time(std::time_t when, const char* format) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &when);
#else
    localtime_r(&when, &tm);
#endif
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

std::string _now_str() {
    return format_local_time(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
}

std::string quote_identifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        // An inner quote is doubled so it cannot end the identifier: a"b becomes "a""b".
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

namespace sql {

std::vector<std::string> column_names(SQLite::Database& db, const std::string& qtable) {
    std::vector<std::string> cols;
    SQLite::Statement q(db, "PRAGMA table_info(" + qtable + ")");
    // A table that does not exist gives no rows, hence an empty list.
    while (q.executeStep())
        cols.push_back(core::lower_ascii(q.getColumn("name").getString()));
    return cols;
}

bool is_damage(const SQLite::Exception& e) {
    // The low byte is the primary code: extended 267 (SQLITE_CORRUPT_VTAB) gives 11,
    // SQLITE_CORRUPT.
    const int code = e.getErrorCode() & 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

StoreProblem problem_of(int sqlite_code) {
    switch (sqlite_code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StoreProblem::locked;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return StoreProblem::read_only;
        case SQLITE_NOTADB:
            return StoreProblem::not_a_database;
        case SQLITE_CORRUPT:
            return StoreProblem::damaged;
        default:
            return StoreProblem::other;
    }
}

WriteUnit::WriteUnit(SQLite::Database& db, const char* begin, const char* keep, const char* undo)
    : db_(db), keep_(keep), undo_(undo) {
    db_.exec(begin);
}

WriteUnit::~WriteUnit() {
    if (!done_) {
        // This may run while another exception unwinds; a second one escaping would end the
        // program.
        try {
            db_.exec(undo_);
        } catch (...) {
        }
    }
}

void WriteUnit::commit() {
    db_.exec(keep_);
    // Set only after success: a COMMIT that fails as busy leaves the transaction open, and the
    // destructor rolls it back.
    done_ = true;
}

ReadTransaction::ReadTransaction(SQLite::Database& db) : db_(db) {
    db_.exec("BEGIN");
}

ReadTransaction::~ReadTransaction() {
    try {
        db_.exec("COMMIT");
    } catch (...) {
    }
}

}  // namespace sql
}  // namespace store
