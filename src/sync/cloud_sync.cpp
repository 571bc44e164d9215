#include "sync/cloud_sync.h"

#include <QDir>
#include <QDirIterator>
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
#include <optional>
#include <set>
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
    qCInfo(lcSync).noquote() << QStringLiteral("同步：") + what;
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
                return QStringLiteral("数据库仍在使用中");
        }
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = db_path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::remove(side))
            return QStringLiteral("无法删除 ") + side;
    }
    // The new file's bytes are on the disk before its name is.
    {
        QFile file(downloaded);
        if (!file.open(QIODevice::ReadWrite) || !sync_to_disk(file))
            return QStringLiteral("无法把 %1 写入磁盘").arg(downloaded);
    }
    std::error_code ec;
    std::filesystem::rename(fs_path(downloaded), fs_path(db_path), ec);
    if (ec)
        return QString::fromStdString(ec.message());
    return QString();
}

namespace {

const QString DOWNLOAD_SUFFIX = QStringLiteral(".download");

// The files a database at `path` may have beside it; how many of them were removed.
int remove_database_files(const QString& path) {
    int removed = 0;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        removed += QFile::remove(path + QLatin1String(suffix)) ? 1 : 0;
    return removed;
}

// Where a database comes down: beside the local one, removed with its side files when done,
// and before, when a sync that was killed left them: an old journal beside a new download
// would be rolled back into it.
struct DownloadBeside {
    explicit DownloadBeside(const QString& db_path) : path(db_path + DOWNLOAD_SUFFIX) { remove(); }
    ~DownloadBeside() { remove(); }
    void remove() const { remove_database_files(path); }
    DownloadBeside(const DownloadBeside&) = delete;
    DownloadBeside& operator=(const DownloadBeside&) = delete;
    const QString path;
};

// A copy of the history as one file, at `copy`.
void take_snapshot(const QString& db_path, const QString& copy) {
    const QString error = snapshot_database(db_path, copy);
    if (!error.isEmpty())
        throw std::runtime_error("无法复制数据库：" + utf8(error));
}

// The database under its own name on the server, or else under an older one, downloaded
// to `temp`: the name found and its ETag; no name when the server has none of them.
struct Fetched {
    std::string name;
    std::string etag;
};

Fetched fetch_database(WebDAVLiteClient& client, const std::string& folder,
                       const std::string& db_name, const QString& temp, const SyncHooks& hooks) {
    std::vector<std::string> names{db_name};
    for (const std::string& legacy : legacy_names(db_name))
        names.push_back(legacy);
    for (const std::string& name : names) {
        tell(hooks, QStringLiteral("下载 %1").arg(QString::fromStdString(name)));
        try {
            return {name, client.download_sync(folder + name, temp.toStdString())};
        } catch (const WebDAVNotFound&) {
        }
    }
    return {};
}

void check_downloaded(const QString& temp) {
    const std::string problem = store::foreign_database_problem(utf8(temp));
    if (!problem.empty())
        throw std::runtime_error("下载的数据库文件无效（" + problem + "），本地数据库未改动");
}

// The database's snapshot under its own name, on the condition given, then under the older
// names (a courtesy to older versions: their failures pass, a cancel still ends).
void upload_database(WebDAVLiteClient& client, const std::string& folder,
                     const std::string& db_name, const QString& copy, const SyncHooks& hooks,
                     bool only_if_absent = false, const std::string& if_match = "") {
    tell(hooks, QStringLiteral("上传 %1").arg(QString::fromStdString(db_name)));
    client.upload_sync(folder + db_name, utf8(copy), !only_if_absent, if_match);
    for (const std::string& legacy : legacy_names(db_name)) {
        try {
            client.upload_sync(folder + legacy, utf8(copy), true);
        } catch (const std::exception&) {
            if (hooks.cancelled && hooks.cancelled())
                throw;
        }
    }
}

// The pictures the merged history names, both ways through the remote folder's "img/".
// `on_server` holds the folder's names once listed (`listed`), and what this sync put there.
void sync_pictures(WebDAVLiteClient& client, const std::string& folder, const SyncHooks& hooks,
                   std::set<std::string>& on_server, bool& listed, SyncResult& result) {
    if (!hooks.pictures)
        return;
    const std::vector<QString> wanted = hooks.pictures();
    if (wanted.empty())
        return;
    const std::string dir = folder + "img/";
    if (!listed) {
        for (const std::string& name : client.list_files(dir))
            on_server.insert(name);
        listed = true;
    }
    QStringList missing;
    int n = 0;
    for (const QString& path : wanted) {
        tell(hooks, QStringLiteral("同步图片 %1/%2").arg(++n).arg(wanted.size()));
        const std::string name = QFileInfo(path).fileName().toStdString();
        const bool here = QFileInfo(path).isFile();
        const bool there = on_server.count(name) > 0;
        if (here && !there) {
            client.upload_sync(dir + name, utf8(path), true);
            on_server.insert(name);
            ++result.pictures_sent;
        } else if (!here && there) {
            // Whole or not at all: written beside, then renamed into place.
            const QString part = path + DOWNLOAD_SUFFIX;
            Finally cleanup{[&] { QFile::remove(part); }};
            client.download_sync(dir + name, utf8(part));
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!QFile::rename(part, path))
                throw std::runtime_error("无法保存下载的图片 " + utf8(path));
            ++result.pictures_fetched;
        } else if (!here) {
            missing << QString::fromStdString(name);
        }
    }
    if (!missing.isEmpty() && result.pictures_missing == 0)
        qCWarning(lcSync).noquote()
            << QStringLiteral("有 %1 张图片在本机和服务器上都不存在，其记录保持原样：%2")
                   .arg(missing.size())
                   .arg(missing.mid(0, 5).join(QStringLiteral("、")));
    result.pictures_missing = static_cast<int>(missing.size());
}

}  // namespace

SyncResult run_sync(const std::string& mode, const settings::CloudSettings& config,
                    const SyncFiles& files, const SyncHooks& hooks) {
    SyncResult result;
    WebDAVLiteClient client(core::strip_space(config.url), core::strip_space(config.username),
                            config.password, config.timeout > 0 ? config.timeout : 20,
                            config.verify_ssl);
    client.set_progress(hooks.progress);
    const std::string folder = remote_folder(config.remote_dir);
    const std::string db_name = QFileInfo(files.db_path).fileName().toStdString();

    // What goes up is copied to a folder of its own first.
    std::optional<QTemporaryDir> outgoing;
    if (mode == "upload" || mode == "sync") {
        outgoing.emplace();
        if (!outgoing->isValid())
            throw std::runtime_error("无法创建临时文件夹");
    }
    const QString snapshot =
        outgoing ? outgoing->filePath(QString::fromStdString(db_name)) : QString();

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
        // The settings file as stored (its password protected).
        if (QFileInfo(files.settings_file).isFile()) {
            tell(hooks, QStringLiteral("上传 setting.ini"));
            const QString copy = outgoing->filePath(QStringLiteral("setting.ini"));
            if (!QFile::copy(files.settings_file, copy))
                throw std::runtime_error("无法复制设置文件 " + utf8(files.settings_file));
            client.upload_sync(folder + "setting.ini", utf8(copy), true);
        }
        if (mode == "upload" && QFileInfo(files.db_path).isFile()) {
            take_snapshot(files.db_path, snapshot);
            upload_database(client, folder, db_name, snapshot, hooks);
        }
    }

    if (mode == "sync") {
        const DownloadBeside download(files.db_path);
        const QString& temp = download.path;
        std::set<std::string> pictures_on_server;
        bool pictures_listed = false;
        for (int attempt = 1;; ++attempt) {
            const Fetched fetched = fetch_database(client, folder, db_name, temp, hooks);
            if (!fetched.name.empty()) {
                check_downloaded(temp);
                tell(hooks, QStringLiteral("合并历史记录"));
                if (!hooks.merge_database)
                    throw std::runtime_error("双向同步无法合并：没有本地历史记录");
                hooks.merge_database(temp);
                result.database_merged = true;
            }
            // The pictures first: the history that names them goes up after them.
            sync_pictures(client, folder, hooks, pictures_on_server, pictures_listed, result);
            if (!QFileInfo(files.db_path).isFile())
                break;
            take_snapshot(files.db_path, snapshot);
            // Over exactly what was merged: nothing there yet, or the file of that ETag (a
            // server that sends no ETags is written over as before).
            const bool absent = fetched.name != db_name;
            try {
                upload_database(client, folder, db_name, snapshot, hooks, absent,
                                absent ? std::string() : fetched.etag);
                break;
            } catch (const WebDAVPreconditionFailed&) {
                if (attempt >= MERGE_ATTEMPTS)
                    throw WebDAVError(
                        "服务器上的历史记录在同步期间一再被其他设备改动：本机已合并，"
                        "但合并结果未能上传，请稍后再同步");
                qCInfo(lcSync).noquote()
                    << QStringLiteral("服务器上的数据库在合并期间被改动，重新合并（第 %1 次）")
                           .arg(attempt + 1);
            }
        }
    }

    if (mode == "download") {
        const DownloadBeside download(files.db_path);
        const QString& temp = download.path;
        if (!fetch_database(client, folder, db_name, temp, hooks).name.empty()) {
            check_downloaded(temp);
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

int remove_sync_leftovers(const QString& db_path, const QString& img_folder) {
    // The client writes each download beside its target first (".part").
    const QString beside = db_path + DOWNLOAD_SUFFIX;
    int removed = remove_database_files(beside) + (QFile::remove(beside + ".part") ? 1 : 0);
    QDirIterator it(
        img_folder,
        {QStringLiteral("*") + DOWNLOAD_SUFFIX, QStringLiteral("*") + DOWNLOAD_SUFFIX + ".part"},
        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        removed += QFile::remove(it.next()) ? 1 : 0;
    return removed;
}

}  // namespace cloud
