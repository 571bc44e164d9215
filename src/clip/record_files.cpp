#include "clip/record_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/record_text.h"

namespace clip {

QString absolute_path(const QString& path, const QString& app_dir) {
    return QDir::cleanPath(QDir(app_dir).absoluteFilePath(path));
}

bool is_inside_img_folder(const QString& path, const QString& app_dir) {
    if (path.isEmpty())
        return false;
    const QString img = absolute_path(QStringLiteral("img"), app_dir);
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

}  // namespace clip
