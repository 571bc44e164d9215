// HTML fragments as plain text, with regular expressions only (no document is built, so
// large fragments stay cheap).
#pragma once

#include <QString>

namespace clip {

// Decodes named, decimal and hexadecimal character references the way HTML5 does in text.
QString html_unescape(const QString& text);

// An HTML fragment as plain text: references decoded, line breaks and block ends as line
// feeds, scripts and styles dropped, tags as spaces, blanks folded, at most one empty line
// in a row, trimmed.
QString _ly_html_to_text(const QString& html_text);

}  // namespace clip
