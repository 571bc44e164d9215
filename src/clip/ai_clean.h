// Clean-up of text copied from AI chats: Markdown marks removed, fenced code passed through,
// bullets as "• ", hard-wrapped lines joined into paragraphs, blank lines removed.
// Lengths are counted in code points; patterns use Unicode semantics.
#pragma once

#include <QString>

namespace clip {

bool _ly_is_codeish_line(const QString& ln);
double _ly_code_ratio(const QString& text);
bool _ly_is_probably_ai_text(const QString& text);
QString _ly_smart_join(const QString& a, const QString& b);
// level 1 keeps more line breaks, 2 is the standard, 3 joins every paragraph.
QString _ly_ai_clean(const QString& text, int level = 2);

}  // namespace clip
