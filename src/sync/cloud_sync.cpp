#include "sync/cloud_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <stdexcept>

#include "core/log.h"
#include "core/text.h"
#include "store/history_store.h"
#include "sync/webdav_client.h"

namespace cloud {
namespace {

std::string utf8(const QString& s) {
    return s.toStdString();
}

std::filesystem::path fs_path(const QString& s) {
    return std::filesystem::u8path(s.toStdString());
}

// Runs `after` when it goes out of scope.
template <typename F>
struct Finally {
    F after;
    ~Finally() { after(); }
};
template <typename F>
Finally(F) -> Finally<F>;

bool sync_to_disk(QFile& file) {
    if (!file.flush())
        return false;
#ifdef _WIN32
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

void tell(const SyncHooks& hooks, const QString& what) {
    if (hooks.step)
        hooks.step(what);
}

}  // namespace

std::string remote_folder(const std::string& remote_dir) {
    std::string dir = core::strip_space(remote_dir);
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    return dir.empty() ? std::string() : dir + "/";
}

std::vector<std::string> legacy_names(const std::string& db_file_name) {
    std::vector<std::string> names;
    for (const char* n : {"clip_data.db", "clipboard.db"})
        if (n != db_file_name)
            names.emplace_back(n);
    return names;
}

QString snapshot_database(const QString& db_path, const QString& target) {
    try {
        QFile::remove(target);
        SQLite::Database source(utf8(db_path), SQLite::OPEN_READONLY);
        source.setBusyTimeout(5000);
        {
            SQLite::Database copy(utf8(target), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            SQLite::Backup backup(copy, source);
            backup.executeStep(-1);
        }
        // One file that needs no log beside it wherever it goes.
        SQLite::Database copy(utf8(target), SQLite::OPEN_READWRITE);
        copy.exec("PRAGMA journal_mode=DELETE");
        return QString();
    } catch (const std::exception& e) {
        QFile::remove(target);
        return QString::fromUtf8(e.what());
    }
}

QString replace_database(const QString& downloaded, const QString& db_path) {
    try {
        if (QFileInfo::exists(db_path)) {
            // Whatever the old log still holds goes into the old file, and the log goes:
            // it must never be applied to the new one.
            SQLite::Database old(utf8(db_path), SQLite::OPEN_READWRITE);
            old.setBusyTimeout(5000);
            SQLite::Statement checkpoint(old, "PRAGMA wal_checkpoint(TRUNCATE)");
            // A connection still reading or writing the old file keeps the checkpoint
            // from finishing: then nothing is replaced.
            if (!checkpoint.executeStep() || checkpoint.getColumn(0).getInt() != 0)
                return QStringLiteral("the database is still in use");
        }
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = db_path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::remove(side))
            return QStringLiteral("cannot remove ") + side;
    }
    // The new file's bytes are on the disk before its name is.
    {
        QFile file(downloaded);
        if (!file.open(QIODevice::ReadWrite) || !sync_to_disk(file))
            return QStringLiteral("cannot write ") + downloaded + QStringLiteral(" to the disk");
    }
    std::error_code ec;
    std::filesystem::rename(fs_path(downloaded), fs_path(db_path), ec);
    if (ec)
        return QString::fromStdString(ec.message());
    return QString();
}

SyncResult run_sync(const std::string& mode, const settings::CloudSettings& config,
                    const SyncFiles& files, const SyncHooks& hooks) {
    SyncResult result;
    WebDAVLiteClient client(core::strip_space(config.url), core::strip_space(config.username),
                            config.password, config.timeout > 0 ? config.timeout : 20,
                            config.verify_ssl);
    client.set_progress(hooks.progress);
    const std::string folder = remote_folder(config.remote_dir);
    const std::string db_name = QFileInfo(files.db_path).fileName().toStdString();

    if (mode == "upload" || mode == "sync") {
        if (!folder.empty()) {
            tell(hooks, QStringLiteral("创建远程目录 %1").arg(QString::fromStdString(folder)));
            try {
                client.ensure_dir(folder);
            } catch (const std::exception& e) {
                qCWarning(lcSync).noquote()
                    << QStringLiteral("创建远程目录失败：%1").arg(QString::fromUtf8(e.what()));
            }
        }
        QTemporaryDir temp;
        if (!temp.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        // The settings file as stored (its password protected).
        if (QFileInfo(files.settings_file).isFile()) {
            tell(hooks, QStringLiteral("上传 setting.ini"));
            const QString copy = temp.filePath(QStringLiteral("setting.ini"));
            if (!QFile::copy(files.settings_file, copy))
                throw std::runtime_error("cannot copy " + utf8(files.settings_file));
            client.upload_sync(folder + "setting.ini", utf8(copy), true);
        }
        if (QFileInfo(files.db_path).isFile()) {
            tell(hooks, QStringLiteral("上传 %1").arg(QString::fromStdString(db_name)));
            const QString copy = temp.filePath(QString::fromStdString(db_name));
            const QString error = snapshot_database(files.db_path, copy);
            if (!error.isEmpty())
                throw std::runtime_error("cannot copy the database: " + utf8(error));
            client.upload_sync(folder + db_name, utf8(copy), true);
            for (const std::string& legacy : legacy_names(db_name)) {
                try {
                    client.upload_sync(folder + legacy, utf8(copy), true);
                } catch (const std::exception&) {
                    // The older names are a courtesy to older versions; a cancel still ends.
                    if (hooks.cancelled && hooks.cancelled())
                        throw;
                }
            }
        }
    }

    if (mode == "download" || mode == "sync") {
        const QString temp = files.db_path + QStringLiteral(".download");
        Finally cleanup{[&] {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                QFile::remove(temp + QLatin1String(suffix));
        }};
        std::vector<std::string> names{db_name};
        for (const std::string& legacy : legacy_names(db_name))
            names.push_back(legacy);
        bool fetched = false;
        for (const std::string& name : names) {
            tell(hooks, QStringLiteral("下载 %1").arg(QString::fromStdString(name)));
            try {
                client.download_sync(folder + name, utf8(temp));
                fetched = true;
                break;
            } catch (const WebDAVNotFound&) {
            }
        }
        if (fetched) {
            const std::string problem = store::foreign_database_problem(utf8(temp));
            if (!problem.empty())
                throw std::runtime_error("下载的数据库文件无效（" + problem +
                                         "），本地数据库未改动");
            tell(hooks, QStringLiteral("替换本地数据库"));
            if (hooks.release_database)
                hooks.release_database();
            QString error;
            {
                Finally reopen{[&] {
                    if (hooks.reopen_database)
                        hooks.reopen_database();
                }};
                error = replace_database(temp, files.db_path);
            }
            if (!error.isEmpty())
                throw std::runtime_error("替换本地数据库失败：" + utf8(error));
            result.database_downloaded = true;
        }
    }
    return result;
}

}  // namespace cloud
