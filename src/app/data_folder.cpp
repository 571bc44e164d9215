/*
 * Decides whether data lives beside the executable or in the per-user folder, and makes the latter
 * ready for use. settle_data_folder() drives it: the facts are gathered from disk,
 * choose_data_place() decides on them without touching the disk, and a per-user folder is then
 * created, checked, given the icon files and entered. Problems travel as text in the result
 * instead of as exceptions, an empty text meaning success, and message() and log_line() word the
 * outcome for the user and the log.
 */
#include "app/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/process.h"

namespace app {

// The order of the tests is the rule. A history beside the program wins even if that folder cannot
// be written; a per-user history wins over a writable program folder that holds none.
DataPlace choose_data_place(const ProgramFolderFacts& facts) {
    if (facts.holds_data)
        return DataPlace::beside_program;
    if (facts.installed || facts.per_user_holds_data)
        return DataPlace::per_user;
    return facts.writable ? DataPlace::beside_program : DataPlace::per_user;
}

QString installed_share_dir(const QString& exe_dir) {
    const QDir bin(exe_dir);
    // Only a folder called bin qualifies: /usr/bin leads to /usr/share/lyclip, and that must exist
    // as a folder.
    if (bin.dirName() != QLatin1String("bin"))
        return {};
    const QString share = QDir::cleanPath(exe_dir + QStringLiteral("/../share/lyclip"));
    return QFileInfo(share).isDir() ? share : QString();
}

bool holds_data(const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QFileInfo data(QDir(folder).filePath(QStringLiteral("data")));
    // exists() follows links and is false for a dangling one, hence the second test.
    return data.exists() || data.isSymLink();
}

ProgramFolderFacts inspect_program_folder(const QString& exe_dir, const QString& per_user_dir) {
    ProgramFolderFacts facts;
    facts.holds_data = holds_data(exe_dir);
    facts.installed = !installed_share_dir(exe_dir).isEmpty();
    facts.writable = platform::folder_is_writable(QDir::toNativeSeparators(exe_dir).toStdString());
    facts.per_user_holds_data = holds_data(per_user_dir);
    return facts;
}

QString per_user_folder() {
    const std::string base = platform::per_user_data_dir();
    return base.empty() ? QString()
                        : QDir::cleanPath(QDir::fromNativeSeparators(QString::fromStdString(base)));
}

QString prepare_per_user_folder(const QString& dir) {
    if (dir.isEmpty())
        return QStringLiteral("系统没有提供用户数据文件夹");
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir())
        return QStringLiteral("该位置是一个文件，而不是文件夹");
    if (!info.exists()) {
        if (!QDir().mkpath(dir))
            return QStringLiteral("无法创建该文件夹");
#ifdef Q_OS_UNIX
        // Applies only to a folder made just now; one that was already there keeps the permissions
        // its owner gave it.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    }
    if (!platform::folder_is_writable(QDir::toNativeSeparators(dir).toStdString()))
        return QStringLiteral("没有写入它的权限");
    return {};
}

int refresh_icon_files(const QString& from, const QString& to) {
    const QDir source(from);
    if (from.isEmpty() || !source.exists())
        return 0;
    // Without a target folder nothing can be copied, so each source file counts as failed.
    if (!QDir().mkpath(to))
        return static_cast<int>(source.entryList(QDir::Files).size());
    int failed = 0;
    for (const QFileInfo& file : source.entryInfoList(QDir::Files)) {
        QFile want(file.absoluteFilePath());
        if (!want.open(QIODevice::ReadOnly)) {
            ++failed;
            continue;
        }
        const QByteArray bytes = want.readAll();
        const QString target = QDir(to).filePath(file.fileName());
        QFile have(target);
        // The size is compared first to spare reading a file that differs anyway. A missing target
        // reports size 0 but fails to open, so even an empty source file is still copied.
        if (have.size() == bytes.size() && have.open(QIODevice::ReadOnly) &&
            have.readAll() == bytes)
            continue;
        // Written beside and put in place whole, so that no reader sees half an icon.
        QSaveFile out(target);
        // Until commit() succeeds the old icon stays in place, so a failed write costs only the
        // update.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            ++failed;
    }
    return failed;
}

QString DataFolder::message() const {
    return QStringLiteral("数据文件夹 %1 无法使用：%2。程序将退出。")
        .arg(QDir::toNativeSeparators(dir), problem);
}

QString DataFolder::log_line() const {
    if (!per_user)
        return QStringLiteral("数据文件夹：%1（程序所在文件夹）")
            .arg(QDir::toNativeSeparators(dir));
    // The two adjacent literals join into one before arg() runs, so the placeholder is an ordinary
    // %1.
    return QStringLiteral(
               "数据文件夹：%"
               "1（用户数据文件夹：程序为系统安装、所在文件夹不可写入，或历史记录已在此处）")
        .arg(QDir::toNativeSeparators(dir));
}

DataFolder settle_data_folder(const QString& exe_dir) {
    DataFolder out;
    const QString per_user = per_user_folder();
    if (choose_data_place(inspect_program_folder(exe_dir, per_user)) == DataPlace::beside_program) {
        out.dir = exe_dir;
        return out;
    }
    out.per_user = true;
    out.dir = per_user;
    out.problem = prepare_per_user_folder(out.dir);
    // dir stays set next to the problem, so that message() can name the folder.
    if (!out.problem.isEmpty())
        return out;
    // The icon files the records and the window name by relative path: shipped beside the
    // executable, or among the installed files.
    QString icons = QDir(exe_dir).filePath(QStringLiteral("icon"));
    if (!QFileInfo(icons).isDir()) {
        const QString share = installed_share_dir(exe_dir);
        icons = share.isEmpty() ? QString() : QDir(share).filePath(QStringLiteral("icon"));
    }
    // Icons that could not be copied are only counted; they do not make the folder unusable.
    out.icons_not_copied =
        refresh_icon_files(icons, QDir(out.dir).filePath(QStringLiteral("icon")));
    // Failing to enter the folder is a real problem, because the stored relative paths would then
    // resolve against some other folder.
    if (!QDir::setCurrent(out.dir))
        out.problem = QStringLiteral("无法进入该文件夹");
    return out;
}

}  // namespace app
