// The files behind records: where an image record's PNG is, whether the program may delete
// it (only inside its own img folder), and copying a file over another one safely.
#pragma once

#include <QImage>
#include <QString>

#include "store/history_item.h"

namespace clip {

// True when `path` (relative paths resolve against `app_dir`) lies inside `<app_dir>/img`.
bool is_inside_img_folder(const QString& path, const QString& app_dir);

// The image path of a record as stored (the first element of a list); "" for none.
QString image_path_of(const store::HistoryItem& item);

// The absolute form of a stored path, relative ones resolved against `app_dir`.
QString absolute_path(const QString& path, const QString& app_dir);

struct FileRemoval {
    QString path;  // the absolute path looked at; "" when the record names none
    bool removed = false;
    QString error;  // set when the file was there, inside img, and could not be removed
};

// Deletes the image file of an `image` record when it lies inside `<app_dir>/img` and
// exists. Other records and other places are left alone.
FileRemoval delete_record_image(const store::HistoryItem& item, const QString& app_dir);

// Copies `from` to `to` byte for byte, replacing `to` only once the copy is complete (an
// existing file stays as it was when anything fails). Returns "" or what failed.
QString copy_file_replacing(const QString& from, const QString& to);

// Writes `image` as a PNG at `path`: first to `path` + IMAGE_PART_SUFFIX, flushed to the
// disk, then renamed, so that `path` is a whole picture or absent, even when the program is
// killed while it writes. Returns "" or what failed.
inline const QString IMAGE_PART_SUFFIX = QStringLiteral(".part");
QString write_image_file(const QImage& image, const QString& path);

// Removes the unfinished image files (…IMAGE_PART_SUFFIX) a killed run left in `folder` and
// its subfolders; returns how many went.
int remove_unfinished_images(const QString& folder);

}  // namespace clip
