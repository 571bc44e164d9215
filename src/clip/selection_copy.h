// Several records put on the clipboard as one: their texts merged line by line, or, when
// all of them are files and folders, as a list of local files.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <vector>

#include "store/history_item.h"

class QMimeData;

namespace clip {

// A record as plain text: HTML converted, an image as its path, files and folders as their
// paths on separate lines, anything else as its value's text.
QString _item_to_plain_text(const store::HistoryItem& it);

// True for records of the types `file`, `fold` and `ff`.
bool is_file_like(const store::HistoryItem& it);

// True when there are records and every one of them is file-like.
bool _can_copy_as_urls(const std::vector<store::HistoryItem>& items);

// The local-file URLs of the non-empty paths, record by record in stored order; relative
// paths resolve against `base_dir`.
QList<QUrl> selection_urls(const std::vector<store::HistoryItem>& items, const QString& base_dir);

// The clipboard content for the records: file URLs when asked and possible, else the
// non-empty plain texts joined with "\n". None for no records.
QMimeData* selection_mime_data(const std::vector<store::HistoryItem>& items,
                               bool as_urls_if_possible, const QString& base_dir);

}  // namespace clip
