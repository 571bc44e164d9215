// The texts a list row shows for a record: its one-line preview and its tool tip.
#pragma once

#include <QString>

#include "store/history_item.h"

namespace list {

// Characters are counted as Unicode code points throughout.
int code_points(const QString& s);
// The first `n` code points of `s` (never splitting a surrogate pair).
QString left_code_points(const QString& s, int n);

// A value as one line: line breaks become spaces, the ends are trimmed, and a text longer
// than `limit` is cut to `limit` characters followed by "…".
QString preview_text(const store::Json& value, int limit = 80);
// The row text: the preview, "图片"/"图片(n)" for images, the last path component for paths.
QString display_text(const store::HistoryItem& item);
// At most 40 lines and 2000 characters, the cut marked by "…(已截断)".
QString truncate_tooltip(const QString& text);
QString tooltip_text(const store::HistoryItem& item);

}  // namespace list
