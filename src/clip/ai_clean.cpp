/*
 * Judges whether a text looks like an AI chat answer, and cleans such text up. Both halves rest on
 * one test for code-like lines: the judgement turns down text that is mostly code, and the
 * clean-up keeps such lines out of paragraph joining. The clean-up runs in passes: breaks are made
 * uniform, fenced lines flagged, marks removed from the rest, lines grouped into entries, and
 * entries written out according to the level. Later passes rely on what earlier ones removed or
 * flagged, so their order matters. Patterns are built at first use and then shared.
 */
#include "clip/ai_clean.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include "core/qtext.h"

namespace clip {
namespace {

// "\s" as the rules mean it: any Unicode white space (Python's set, which adds U+001C..1F).
QRegularExpression rx(QString pattern, QRegularExpression::PatternOptions extra = {}) {
    // The replacement is itself a bracketed class, so the patterns keep "\s" outside brackets.
    // "\S" differs in case and stays as written.
    pattern.replace(QStringLiteral("\\s"), QStringLiteral("[\\s\\x{1c}-\\x{1f}]"));
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
}

// The closing \b keeps "format" from passing as "for"; case is ignored so that SQL in capitals
// counts too.
const QRegularExpression& CODE_KEYWORD_RE() {
    static const auto r = rx(
        QStringLiteral(
            "^\\s*(def|class|import|from|return|if|elif|else|for|while|try|except|with|async|await|"
            "public|private|protected|function|var|let|const|package|namespace|using|select|update|"
            "insert|delete)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return r;
}
const QRegularExpression& YAML_ITEM_RE() {
    static const auto r = rx(QStringLiteral("^\\s*-\\s*[A-Za-z_][\\w-]*\\s*:"));
    return r;
}
const QRegularExpression& JSON_LINE_RE() {
    static const auto r = rx(QStringLiteral("^\\s*\"[^\"]+\"\\s*:\\s*.+[,}]?\\s*$"));
    return r;
}
// "x = 1" matches but "a == b" does not, because the character after "=" may not be another "=";
// the token list in _ly_is_codeish_line catches that one.
const QRegularExpression& ASSIGN_RE() {
    static const auto r = rx(QStringLiteral("^\\s*[A-Za-z_][\\w.]*\\s*=\\s*[^=]"));
    return r;
}
const QRegularExpression& STACK_RE() {
    static const auto r = rx(QStringLiteral("^\\s*File\\s+\".*?\",\\s+line\\s+\\d+"));
    return r;
}
const QRegularExpression& SHELL_RE() {
    static const auto r = rx(QStringLiteral("^\\s*(?:\\$|#)\\s+\\S"));
    return r;
}

QString strip(const QString& s) {
    return core::strip_space(s);
}
QString rstrip(const QString& s) {
    return core::rstrip_space(s);
}
QString lstrip(const QString& s) {
    return core::lstrip_space(s);
}
bool blank(const QString& s) {
    return strip(s).isEmpty();
}
// Counts a surrogate pair, such as an emoji, as one.
int cp_len(const QString& s) {
    return s.toUcs4().size();
}

QString normalize_breaks(QString text) {
    // The pair goes first: replacing "\r" alone beforehand would turn one Windows break into two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool ascii_alnum(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

struct Line {
    bool code = false;  // passes unchanged (inside a fence, or code-like)
    QString text;
};

enum class Kind { text, code, blank };
struct Entry {
    Kind kind;
    QString text;
};

// Level 2 judges by line length, and one or two lines stay apart. Lengths 30, 30, 30 and 90
// average 45 with a short share of 0.75, so they are joined; 30, 30 and 60 average 40 with a share
// of 0.67, so they are not.
bool join_paragraph(const QStringList& lines, int level) {
    if (level <= 1)
        return false;
    if (level >= 3)
        return true;
    const int n = lines.size();
    if (n <= 2)
        return false;
    double total = 0;
    int short_lines = 0;
    for (const auto& l : lines) {
        const int len = cp_len(l);
        total += len;
        if (len <= 32)
            ++short_lines;
    }
    const double avg = total / n;
    const double short_share = static_cast<double>(short_lines) / n;
    if (n >= 8 && avg <= 70)
        return true;
    if (short_share >= 0.7 && avg <= 60)
        return true;
    return avg <= 38;
}

}  // namespace

bool _ly_is_codeish_line(const QString& raw) {
    QString ln = raw;
    while (ln.endsWith(QLatin1Char('\n')))
        ln.chop(1);
    if (blank(ln))
        return false;
    int indent = 0;
    bool tab = false;
    while (indent < ln.size() &&
           (ln[indent] == QLatin1Char(' ') || ln[indent] == QLatin1Char('\t'))) {
        if (ln[indent] == QLatin1Char('\t'))
            tab = true;
        ++indent;
    }
    // Four leading blanks, or one tab anywhere in the indent, are enough, so a caller must not
    // trim the left side before asking.
    if (indent >= 4 || tab)
        return true;
    for (const QRegularExpression* r : {&CODE_KEYWORD_RE(), &STACK_RE(), &SHELL_RE(),
                                        &YAML_ITEM_RE(), &JSON_LINE_RE(), &ASSIGN_RE()})
        if (r->match(ln).hasMatch())
            return true;
    for (const char* token : {"{", "}", ";", "=>", "==", "!=", ":=", "::", "->"})
        if (ln.contains(QLatin1String(token)))
            return true;
    static const QRegularExpression drive(QStringLiteral("[A-Za-z]:\\\\"));
    return drive.match(ln).hasMatch();
}

// Blank lines count on neither side, so spacing does not dilute the share; text without other
// lines gives 0.0 rather than a division by zero.
double _ly_code_ratio(const QString& text) {
    int lines = 0, code = 0;
    for (const QString& ln : normalize_breaks(text).split(QLatin1Char('\n'))) {
        if (blank(ln))
            continue;
        ++lines;
        if (_ly_is_codeish_line(ln))
            ++code;
    }
    return lines == 0 ? 0.0 : static_cast<double>(code) / lines;
}

bool _ly_is_probably_ai_text(const QString& raw) {
    const QString text = normalize_breaks(raw);
    if (blank(text))
        return false;
    // Runs before the fence and mark tests, so mostly-code text is refused even when it holds
    // Markdown: 6 code-like lines out of 10 stop here, 5 out of 10 go on.
    if (_ly_code_ratio(text) >= 0.55)
        return false;
    if (text.contains(QStringLiteral("```")))
        return true;
    static const auto heading =
        rx(QStringLiteral("^\\s{0,3}#{1,6}\\s+\\S"), QRegularExpression::MultilineOption);
    static const auto bold = rx(QStringLiteral("\\*\\*[^\\n]{1,50}\\*\\*"));
    static const auto list_line = rx(QStringLiteral("^\\s*(?:[-*•]|\\d+[.)]|\\(?\\d+\\))\\s+\\S"),
                                     QRegularExpression::MultilineOption);
    if (heading.match(text).hasMatch())
        return true;
    if (bold.match(text).hasMatch())
        return true;
    int lists = 0;
    for (auto it = list_line.globalMatch(text); it.hasNext(); it.next())
        ++lists;
    if (lists >= 4)
        return true;
    // No mark settled it, so the layout decides. Text ending in a break yields an empty last piece
    // here, which counts as a blank line.
    const QStringList lines = text.split(QLatin1Char('\n'));
    int blanks = 0, non_blank = 0;
    double total = 0;
    for (const auto& l : lines) {
        if (blank(l)) {
            ++blanks;
        } else {
            ++non_blank;
            total += cp_len(strip(l));
        }
    }
    if (blanks >= 4)
        return true;
    return non_blank >= 8 && total / non_blank <= 22;
}

QString _ly_smart_join(const QString& a_raw, const QString& b_raw) {
    const QString a = rstrip(a_raw), b = lstrip(b_raw);
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    // "hello" and "world" become "hello world", while two lines of Chinese meet without a gap.
    if (ascii_alnum(a.back()) && ascii_alnum(b.front()))
        return a + QLatin1Char(' ') + b;
    return a + b;
}

QString _ly_ai_clean(const QString& raw, int level) {
    QString text = normalize_breaks(raw);
    // Removed before any matching, since one of these in front of a mark would hide it from
    // patterns anchored at the line start.
    for (QChar zw : {QChar(0x200B), QChar(0x200C), QChar(0x200D), QChar(0xFEFF)})
        text.remove(zw);

    // Fences: their lines pass unchanged, the fence lines themselves go.
    QVector<Line> lines;
    bool in_fence = false;
    for (const QString& ln : text.split(QLatin1Char('\n'))) {
        if (strip(ln).startsWith(QStringLiteral("```"))) {
            // A fence that is never closed leaves every later line flagged as code.
            in_fence = !in_fence;
            continue;
        }
        lines.push_back({in_fence, ln});
    }

    // Marks.
    static const auto heading_prefix = rx(QStringLiteral("^\\s{0,3}#{1,6}\\s*"));
    static const auto quote_prefix = rx(QStringLiteral("^\\s*>\\s*"));
    for (Line& l : lines) {
        if (l.code)
            continue;
        // Only the right end is trimmed, because the code-like test below reads the indent.
        // Removing the heading mark also matters to that test: "# Title" would otherwise match
        // SHELL_RE and pass as code.
        QString s = rstrip(l.text);
        s.remove(heading_prefix);
        s.remove(quote_prefix);
        s.remove(QStringLiteral("**"));
        s.remove(QStringLiteral("__"));
        l.text = s;
    }

    // Blocks and the output entries.
    static const auto bullet_line = rx(QStringLiteral("^\\s*(?:[-*•]|\\d+[.)]|\\(?\\d+\\))\\s+"));
    static const auto dash_bullet = rx(QStringLiteral("^\\s*[-*]\\s+"));
    QVector<Entry> out;
    QStringList paragraph;
    // Must run before any other entry is added, or the collected paragraph would land after the
    // line that ended it.
    const auto flush = [&] {
        if (paragraph.isEmpty())
            return;
        if (join_paragraph(paragraph, level)) {
            QString joined = paragraph.first();
            for (int i = 1; i < paragraph.size(); ++i)
                joined = _ly_smart_join(joined, paragraph[i]);
            out.push_back({Kind::text, strip(joined)});
        } else {
            for (const auto& p : paragraph)
                out.push_back({Kind::text, p});
        }
        paragraph.clear();
    };
    for (const Line& l : lines) {
        // A blank line inside a fence is not a block end; it falls through and is kept as code.
        // Elsewhere a run of blank lines gives one entry, and leading ones give none.
        if (!l.code && blank(l.text)) {
            flush();  // the block ends here
            if (!out.isEmpty() && out.last().kind != Kind::blank)
                out.push_back({Kind::blank, {}});
            continue;
        }
        if (l.code || _ly_is_codeish_line(l.text)) {
            flush();
            out.push_back({Kind::code, l.text});
            continue;
        }
        const QString t = strip(l.text);
        if (bullet_line.match(t).hasMatch()) {
            flush();
            QString b = t;
            // Only "-" and "*" are rewritten; "1. item" keeps its number.
            b.replace(dash_bullet, QStringLiteral("• "));
            out.push_back({Kind::text, strip(b)});
            continue;
        }
        paragraph << t;
    }
    flush();

    QStringList result;
    bool last_was_empty_line = false;
    for (const Entry& e : out) {
        if (e.kind == Kind::code) {
            result << e.text;
            last_was_empty_line = false;
        } else if (e.kind == Kind::blank) {
            // With "a", two blank lines and "b", level 1 gives one blank line between them, and
            // level 2 puts "b" directly under "a".
            if (level >= 2 || last_was_empty_line)
                continue;
            result << QString();
            last_was_empty_line = true;
        } else {
            result << e.text;
            last_was_empty_line = false;
        }
    }
    QString joined = strip(result.join(QLatin1Char('\n')));
    // Blank entries never follow each other, so longer runs come from empty fenced lines; they
    // shrink to one blank line.
    static const QRegularExpression many_breaks(QStringLiteral("\n{3,}"));
    joined.replace(many_breaks, QStringLiteral("\n\n"));
    return joined;
}

}  // namespace clip
