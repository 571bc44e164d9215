/*
 * Resolves the image paths stored in records against the program's folder and deletes, copies or
 * writes the files behind them. Deletion passes through a containment test on the cleaned path.
 * Both writing routes fill a temporary file first, but copying replaces an existing target while
 * writing a picture refuses one. Where text is returned, an empty string means success.
 */
#include "clip/record_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/record_text.h"

namespace clip {

QString absolute_path(const QString& path, const QString& app_dir) {
    // cleanPath folds ".." as text, so "img/../a.png" becomes "<app_dir>/a.png" and
    // is_inside_img_folder turns it down.
    return QDir::cleanPath(QDir(app_dir).absoluteFilePath(path));
}

bool is_inside_img_folder(const QString& path, const QString& app_dir) {
    if (path.isEmpty())
        return false;
    const QString img = absolute_path(QStringLiteral("img"), app_dir);
    // The slash keeps a sibling such as "img2/a.png" from matching, and the img folder itself does
    // not count as inside.
    return absolute_path(path, app_dir).startsWith(img + QLatin1Char('/'));
}

QString image_path_of(const store::HistoryItem& item) {
    const QStringList paths = core::item_paths(item.data);
    return paths.isEmpty() ? QString() : paths.first();
}

FileRemoval delete_record_image(const store::HistoryItem& item, const QString& app_dir) {
    FileRemoval out;
    if (item.type != "image")
        return out;
    const QString path = image_path_of(item);
    if (path.isEmpty())
        return out;
    out.path = absolute_path(path, app_dir);
    // The path is already set here, so a file left alone comes back with its path, removed false
    // and no error.
    if (!is_inside_img_folder(path, app_dir) || !QFileInfo::exists(out.path))
        return out;
    QFile file(out.path);
    out.removed = file.remove();
    if (!out.removed)
        out.error = file.errorString();
    return out;
}

QString copy_file_replacing(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return in.errorString();
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            const QString error = out.errorString();
            out.cancelWriting();
            return error;
        }
    }
    if (!out.commit())
        return out.errorString();
    return QString();
}

namespace {

bool sync_to_disk(QFile& file) {
#ifdef _WIN32
    return ::_commit(file.handle()) == 0;
#else
    // flush() only hands Qt's buffer to the system; without this step the new name could reach the
    // disk before the data does.
    return ::fsync(file.handle()) == 0;
#endif
}

}  // namespace

QString write_image_file(const QImage& image, const QString& path) {
    const QString part = path + IMAGE_PART_SUFFIX;
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return out.errorString();
    QString error;
    if (!image.save(&out, "PNG"))
        error = QStringLiteral("the picture could not be encoded");
    else if (!out.flush() || !sync_to_disk(out))
        error = out.errorString();
    out.close();
    if (error.isEmpty()) {
        // Never over an existing file: it may be another record's picture.
        if (out.rename(path))
            return QString();
        error = out.errorString();
    }
    QFile::remove(part);
    return error;
}

int remove_unfinished_images(const QString& folder) {
    int removed = 0;
    // Hidden lets names with a leading dot match too. Must not run while write_image_file works in
    // this folder, since its temporary file matches as well.
    QDirIterator it(folder, {QStringLiteral("*") + IMAGE_PART_SUFFIX}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFile::remove(it.next()))
            ++removed;
    }
    return removed;
}

}  // namespace clip
