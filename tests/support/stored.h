// The records of a history database file as stored, read beside a running program.
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <SQLiteCpp/Database.h>

namespace harness {

struct StoredRecord {
    long long id = 0;
    QString type;
    QString data;  // as stored (JSON text)
    QString icon;
};

// In id order; std::nullopt (with the error) when the file cannot be read. A program
// writing meanwhile is waited for rather than read as nothing.
inline std::optional<QList<StoredRecord>> stored_records(const QString& db_file,
                                                         QString* error = nullptr) {
    try {
        SQLite::Database db(db_file.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(5000);
        SQLite::Statement q(db, "SELECT id, type, data, icon FROM clipboard_data ORDER BY id");
        QList<StoredRecord> out;
        while (q.executeStep())
            out.append({q.getColumn(0).getInt64(),
                        QString::fromStdString(q.getColumn(1).getString()),
                        QString::fromStdString(q.getColumn(2).getString()),
                        QString::fromStdString(q.getColumn(3).getString())});
        return out;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

}  // namespace harness
