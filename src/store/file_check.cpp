#include "store/file_check.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "store/schema.h"
#include "store/sql.h"

namespace store {

using sql::problem_of;

namespace {

// What a path says before any reading: a folder is refused, a missing or empty file is
// fine (it becomes a new database); std::nullopt when there is a file to read.
std::optional<StoreCheck> verdict_without_reading(const std::string& path, std::uintmax_t& size) {
    std::error_code ec;
    const auto p = std::filesystem::u8path(path);
    if (std::filesystem::is_directory(p, ec))
        return StoreCheck{StoreProblem::is_folder, "is a folder"};
    size = std::filesystem::exists(p, ec) ? std::filesystem::file_size(p, ec) : 0;
    if (ec || size == 0)
        return StoreCheck{};
    return std::nullopt;
}

}  // namespace

StoreCheck check_database_file(const std::string& path) {
    std::uintmax_t size = 0;
    if (auto early = verdict_without_reading(path, size))
        return *early;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        db.setBusyTimeout(3000);  // before the first statement: another start may be writing
        SQLite::Statement q(db, "PRAGMA quick_check(1)");
        if (!q.executeStep())
            return {StoreProblem::damaged, "integrity check gave no answer"};
        const std::string verdict = q.getColumn(0).getString();
        if (verdict != "ok")
            return {StoreProblem::damaged, verdict};
        return {};
    } catch (const SQLite::Exception& e) {
        return {problem_of(e.getErrorCode()), e.what()};
    }
}

StoreCheck check_database_structure(const std::string& path) {
    std::uintmax_t size = 0;
    if (auto early = verdict_without_reading(path, size))
        return *early;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        db.setBusyTimeout(3000);
        // Reading the schema reads the header and the schema's pages.
        db.exec("SELECT count(*) FROM sqlite_master");
        SQLite::Statement pages(db, "PRAGMA page_count");
        SQLite::Statement page_size(db, "PRAGMA page_size");
        if (!pages.executeStep() || !page_size.executeStep())
            return {StoreProblem::damaged, "no page count"};
        // Under WAL the newest pages may still be in the log; without one, a file shorter
        // than its pages was cut off.
        std::error_code wal_ec;
        const bool has_log =
            std::filesystem::exists(std::filesystem::u8path(path + "-wal"), wal_ec);
        const auto declared = static_cast<std::uintmax_t>(pages.getColumn(0).getInt64()) *
                              static_cast<std::uintmax_t>(page_size.getColumn(0).getInt64());
        if (!has_log && declared > size)
            return {StoreProblem::damaged, "file is shorter than its pages"};
        return {};
    } catch (const SQLite::Exception& e) {
        return {problem_of(e.getErrorCode()), e.what()};
    }
}

DeferredCheck::DeferredCheck(std::string path)
    : path_(std::move(path)), result_(promise_.get_future().share()) {}

void DeferredCheck::start() {
    std::call_once(started_, [this] {
        // The thread owns what it uses: the object may be gone when it ends.
        auto promise = std::make_shared<std::promise<StoreCheck>>(std::move(promise_));
        std::thread([promise, path = path_] {
            promise->set_value(check_database_file(path));
        }).detach();
    });
}

const StoreCheck& DeferredCheck::wait() {
    start();
    return result_.get();
}

bool DeferredCheck::done() const {
    return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

PendingCheck check_database_file_async(const std::string& path) {
    auto check = std::make_shared<DeferredCheck>(path);
    check->start();
    return check;
}

std::string foreign_database_problem(const std::string& path) {
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement check(db, "PRAGMA integrity_check(1)");
        if (!check.executeStep())
            return "integrity check gave no answer";
        const std::string verdict = check.getColumn(0).getString();
        if (verdict != "ok")
            return verdict;
        std::vector<std::string> tables;
        SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type='table'");
        while (q.executeStep())
            tables.push_back(q.getColumn(0).getString());
        for (const auto& t : tables)
            if (score_columns(sql::column_names(db, quote_identifier(t))) >= 3)
                return "";
        return "no history table";
    } catch (const SQLite::Exception& e) {
        return e.what();
    }
}

}  // namespace store
