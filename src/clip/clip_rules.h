// The rules that turn clipboard content into a history record: which formats count as a
// spreadsheet, which content must not be recorded, the digest that spots a repeat, and
// where a captured image goes.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

#include "store/history_item.h"

class QMimeData;

namespace clip {

// The clipboard's format names. X11 spreadsheet programs announce cells with targets of
// their own (LibreOffice's tsvc, Sylk and DIF, an object descriptor of a spreadsheet); each
// of those is followed by a spreadsheet format name, the way Windows names Excel's formats.
QStringList clipboard_format_names(const QMimeData* mime);
QStringList with_spreadsheet_names(const QStringList& formats);

// Content that its source marks as secret or as not for clipboard history (password
// managers do this): X11's x-kde-passwordManagerHint "secret", Windows'
// ExcludeClipboardContentFromMonitorProcessing and CanIncludeInClipboardHistory = 0.
bool is_excluded_from_history(const QMimeData* mime);

bool _is_excel_like_clipboard(const QStringList& formats, const QString& html_text = QString(),
                              const QString& plain_text = QString());

// MD5 of the record's data as 32 lower-case hex digits; a list counts as its elements'
// texts joined by U+0000, so one path as a list and as a text have the same digest.
QString compute_data_hash(const store::Json& data);

// "./img/YYYY-MM-DD-HH-MM-SS-uuuuuu.png" for the local time `when`.
QString image_file_name(std::chrono::system_clock::time_point when);
// A name for a new capture that no existing file has (a later microsecond when needed).
QString new_image_file_name();

// A URL of the clipboard as the path a record keeps.
QString url_to_path(const QUrl& url);

}  // namespace clip
