#include "store/connection.h"

#include "store/merge.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <filesystem>

#include "store/sql.h"

namespace store {

SQLite::Database Connection::open(const std::string& path, bool read_only) {
    if (!read_only) {
        const std::filesystem::path parent = std::filesystem::u8path(path).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent);
    }
    try {
        SQLite::Database db(
            path, read_only ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Before the first statement: another process may hold the file for a moment.
        db.setBusyTimeout(3000);
        // A file that is no database (or a damaged one) fails here, before anything is
        // written.
        db.exec("SELECT count(*) FROM sqlite_master");
        // SQLite falls back to reading a file it may not write; every later write would fail.
        if (!read_only && sqlite3_db_readonly(db.getHandle(), "main") == 1)
            throw StoreOpenError(StoreProblem::read_only, "attempt to write a readonly database");
        for (const char* pragma : {"PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY"}) {
            try {
                SQLite::Statement q(db, pragma);
                while (q.executeStep()) {
                }
            } catch (const SQLite::Exception&) {
            }
        }
        return db;
    } catch (const SQLite::Exception& e) {
        throw StoreOpenError(sql::problem_of(e.getErrorCode()), e.what());
    }
}

Connection::Connection(const std::string& path, bool read_only) : db_(open(path, read_only)) {
    // Deletions are kept by the digest of what was deleted.
    if (!read_only)
        register_digest_function(db_);
}

}  // namespace store
