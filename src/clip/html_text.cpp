/*
 * Turns HTML fragments into plain text by a fixed series of replacements. _ly_html_to_text first
 * has html_unescape decode the character references, then rewrites markup and folds white space.
 * html_unescape finds each reference with one pattern and passes it to replace_reference, which
 * computes numeric ones and looks names up in a sorted table. The patterns are static, so they are
 * compiled once and shared by later calls.
 */
#include "clip/html_text.h"

#include "core/qtext.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace clip {
namespace {

struct Entity {
    const char* name;
    const char* value;
};

const Entity ENTITIES[] = {
#include "clip/html_entities.inc"
};

// Binary search, so ENTITIES must stay sorted in strcmp order. lower_bound stops at the first name
// not less than the wanted one, hence the equality test; nullptr means the name is unknown.
const Entity* find_entity(const QByteArray& name) {
    const auto* end = std::end(ENTITIES);
    const auto* it =
        std::lower_bound(std::begin(ENTITIES), end, name, [](const Entity& e, const QByteArray& n) {
            return std::strcmp(e.name, n.constData()) < 0;
        });
    return (it != end && name == it->name) ? it : nullptr;
}

// Numeric references 0x80..0x9F name the characters of windows-1252, as HTML5 says.
const char16_t C1_REPLACEMENTS[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString numeric_reference(const QString& digits, int base) {
    // Anything past the last code point is out of range however long it is.
    char32_t num = 0;
    for (QChar c : digits) {
        if (c == QLatin1Char(';'))
            break;
        const int d = c.digitValue() >= 0 ? c.digitValue() : c.toLower().unicode() - 'a' + 10;
        // The cap keeps the next step at or below 0x110000 * 16 + 15, which fits in 32 bits, so a
        // long run of digits cannot wrap round to a valid code point.
        num = std::min<char32_t>(num * base + static_cast<char32_t>(d), 0x110000);
    }
    // Zero, surrogates and out-of-range numbers name no usable character and become U+FFFD.
    if (num == 0 || num > 0x10FFFF || (num >= 0xD800 && num <= 0xDFFF))
        return QString(QChar(0xFFFD));
    // For example, "#150;" gives 0x96, so entry 0x16 of the table is used and the result is
    // U+2013.
    if (num >= 0x80 && num <= 0x9F)
        return QString(QChar(C1_REPLACEMENTS[num - 0x80]));
    return QString::fromUcs4(&num, 1);
}

QString replace_reference(const QString& ref) {
    if (ref.startsWith(QLatin1Char('#'))) {
        if (ref.size() > 1 && (ref[1] == QLatin1Char('x') || ref[1] == QLatin1Char('X')))
            return numeric_reference(ref.mid(2), 16);
        return numeric_reference(ref.mid(1), 10);
    }
    const QByteArray name = ref.toUtf8();
    if (const Entity* e = find_entity(name))
        return QString::fromUtf8(e->value);
    // The longest known name at the start wins (legacy names need no semicolon).
    for (int len = ref.size() - 1; len > 1; --len) {
        // If "copy" is the longest listed prefix of "copy2024", its value is returned followed by
        // the unused "2024". One-letter prefixes are not tried.
        if (const Entity* e = find_entity(ref.left(len).toUtf8()))
            return QString::fromUtf8(e->value) + ref.mid(len);
    }
    // An unknown name goes back unchanged, with the ampersand that the capture left out.
    return QLatin1Char('&') + ref;
}

// "\s" as Python reads it, for use inside the patterns below.
const QString WS = QStringLiteral("[\\s\\x{1c}-\\x{1f}]");

// WS is itself a bracket class, so a pattern given here must not use \s inside brackets.
QRegularExpression re(const QString& pattern, QRegularExpression::PatternOptions extra = {}) {
    QString p = pattern;
    p.replace(QStringLiteral("\\s"), WS);
    return QRegularExpression(p, QRegularExpression::UseUnicodePropertiesOption | extra);
}

}  // namespace

QString html_unescape(const QString& text) {
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression ref(
        QStringLiteral("&(#[0-9]+;?|#[xX][0-9a-fA-F]+;?|[^\\t\\n\\f <&#;]{1,32};?)"));
    QString out;
    out.reserve(text.size());
    int last = 0;
    auto it = ref.globalMatch(text);
    // A single pass: decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        out += replace_reference(m.captured(1));
        last = m.capturedEnd();
    }
    out += text.midRef(last);
    return out;
}

QString _ly_html_to_text(const QString& html_text) {
    if (html_text.isEmpty())
        return QString();
    static const QRegularExpression breaks[] = {
        re(QStringLiteral("<\\s*br\\s*/?\\s*>"), QRegularExpression::CaseInsensitiveOption),
        re(QStringLiteral("</\\s*p\\s*>"), QRegularExpression::CaseInsensitiveOption),
        re(QStringLiteral("</\\s*div\\s*>"), QRegularExpression::CaseInsensitiveOption),
        re(QStringLiteral("</\\s*li\\s*>"), QRegularExpression::CaseInsensitiveOption),
    };
    // The lazy .*? ends at the nearest closing tag, so text between two scripts survives.
    static const QRegularExpression hidden[] = {
        re(QStringLiteral("<\\s*script[^>]*>.*?<\\s*/\\s*script\\s*>"),
           QRegularExpression::CaseInsensitiveOption |
               QRegularExpression::DotMatchesEverythingOption),
        re(QStringLiteral("<\\s*style[^>]*>.*?<\\s*/\\s*style\\s*>"),
           QRegularExpression::CaseInsensitiveOption |
               QRegularExpression::DotMatchesEverythingOption),
    };
    static const QRegularExpression tag = re(QStringLiteral("<[^>]+>"));
    static const QRegularExpression blanks =
        re(QStringLiteral("[ \\t\\f\\x{0b}]+"));  // not \\v: PCRE reads it as any vertical space
    static const QRegularExpression empty_lines = re(QStringLiteral("\\n\\s*\\n+"));

    // Decoding comes first, so a line feed written as "&#10;" is folded below like any other.
    QString s = html_unescape(html_text);
    for (const auto& r : breaks)
        s.replace(r, QStringLiteral("\n"));
    // Must run before the general tag pattern, which would remove only the script and style tags
    // and leave their contents as text.
    for (const auto& r : hidden)
        s.replace(r, QStringLiteral(" "));
    s.replace(tag, QStringLiteral(" "));
    // Pairs go before single carriage returns; otherwise each "\r\n" would turn into two line
    // feeds.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    s.replace(blanks, QStringLiteral(" "));
    // Runs after blanks are folded and line ends unified: "a\n \n\nb" becomes "a\n\nb", while a
    // single line feed stays.
    s.replace(empty_lines, QStringLiteral("\n\n"));

    return core::strip_space(s);
}

}  // namespace clip
