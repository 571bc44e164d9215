/*
 * Turns cell values into text, finds a workbook path in a history record, and scores and cleans
 * rows when a header is sought. A reader's row goes through cells_to_texts() first; the texts are
 * then scored by score_row() or reduced to field names by clean_header_fields(). Nothing is
 * remembered between calls except the compiled regular expressions, and the disk is asked just for
 * whether a found path exists.
 */
#include "plugins/excel_values.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "clip/html_text.h"
#include "core/number_text.h"
#include "core/qtext.h"
#include "core/record_text.h"

namespace plugins {

namespace {

QString two(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString date_text(const CellDate& d) {
    const QString time =
        two(d.hour) + QLatin1Char(':') + two(d.minute) + QLatin1Char(':') + two(d.second);
    if (d.time_only)
        return time;
    // Each part is padded with zeros to a fixed width: month 3 gives "03" and year 987 gives
    // "0987".
    return QStringLiteral("%1-%2-%3 ")
               .arg(d.year, 4, 10, QLatin1Char('0'))
               .arg(two(d.month), two(d.day)) +
           time;
}

bool exists_as_file(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

// The text the patterns search: HTML with its references decoded and its tags as blanks,
// a list as a bracketed list of quoted entries, anything else as its text.
QString searchable_text(const store::HistoryItem& item) {
    const store::Json& data = item.data;
    if (item.type == "html") {
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        return clip::html_unescape(core::value_text(data)).replace(tag, QStringLiteral(" "));
    }
    if (data.is_array()) {
        QStringList parts;
        for (const auto& entry : data) {
            QString s = core::value_text(entry);
            // Backslashes are doubled before quotes are escaped; the other order would also double
            // the backslash just put in front of a quote.
            s.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('\''), QLatin1String("\\'"));
            parts << QLatin1Char('\'') + s + QLatin1Char('\'');
        }
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    return core::value_text(data);
}

}  // namespace

QString _mm__cell_to_str(const CellValue& value) {
    try {
        // The case numbers follow the order of the types in CellValue, so both must change
        // together. On a mismatch std::get would throw, and the catch below would turn the cell
        // into an empty text.
        switch (value.index()) {
            case 0:
                return QString();
            case 1:
                return QString::number(std::get<long long>(value));
            case 2:
                return QString::fromStdString(core::shortest_float_text(std::get<double>(value)));
            case 3:
                return std::get<bool>(value) ? QStringLiteral("True") : QStringLiteral("False");
            case 4:
                return core::strip_space(std::get<QString>(value));
            case 5:
                return date_text(std::get<CellDate>(value));
        }
    } catch (...) {
    }
    return QString();
}

QStringList cells_to_texts(const CellRow& row) {
    QStringList out;
    out.reserve(static_cast<int>(row.size()));
    for (const CellValue& v : row)
        out << _mm__cell_to_str(v);
    return out;
}

bool has_workbook_extension(const QString& path) {
    return path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".xlsm"), Qt::CaseInsensitive);
}

QString strip_path_quotes(const QString& path) {
    QString s = core::strip_space(path);
    // Double quotes go first, so a single-quoted path inside double quotes loses both pairs.
    // Quotes in the middle stay.
    while (s.startsWith(QLatin1Char('"')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('"')))
        s.chop(1);
    while (s.startsWith(QLatin1Char('\'')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('\'')))
        s.chop(1);
    return s;
}

QString _mm_extract_excel_path_from_item(const store::HistoryItem& item) {
    if (item.type == "file") {
        // The first path that is a workbook on disk wins. If none is, the text search below is not
        // tried for a file record.
        for (const QString& raw : core::item_paths(item.data)) {
            const QString p = strip_path_quotes(raw);
            if (has_workbook_extension(p) && exists_as_file(p))
                return p;
        }
        return QString();
    }
    const QString text = searchable_text(item);
    if (core::strip_space(text).isEmpty())
        return QString();

    static const QRegularExpression::PatternOptions opts =
        QRegularExpression::CaseInsensitiveOption;
    // Drive paths, network shares, paths from a slash and file URLs, in this order of preference.
    // The lazy repeat stops at the first suffix, and xlsx and xlsm stand before xls so that
    // "a.xlsx" is not cut to "a.xls".
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral(R"(([A-Za-z]:\\[^<>:"|?*\r\n]+?\.(?:xlsx|xlsm|xls)))"),
                           opts),
        QRegularExpression(
            QStringLiteral(R"((\\\\[^\\\r\n]+\\[^<>:"|?*\r\n]+?\.(?:xlsx|xlsm|xls)))"), opts),
        QRegularExpression(QStringLiteral(R"((/[^ \r\n]+?\.(?:xlsx|xlsm|xls)))"), opts),
        QRegularExpression(QStringLiteral(R"((file:///[^ \r\n]+?\.(?:xlsx|xlsm|xls)))"), opts),
    };
    QStringList candidates;
    for (const QRegularExpression& re : patterns) {
        auto it = re.globalMatch(text);
        while (it.hasNext())
            candidates << it.next().captured(1);
    }
    for (const QString& candidate : candidates) {
        QString p = strip_path_quotes(candidate);
        if (p.startsWith(QLatin1String("file:///"), Qt::CaseInsensitive))
            p = p.mid(8).replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (has_workbook_extension(p) && exists_as_file(p))
            return p;
    }
    return QString();
}

long long score_row(const QStringList& texts) {
    QStringList cells;
    for (const QString& t : texts)
        cells << core::strip_space(t);
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    // Number-like means a plain decimal with an optional sign, or nothing but separators such as
    // "--". "1,234" and "50%" therefore count as words.
    static const QRegularExpression number(
        QStringLiteral(R"(\A(?:[-+]?\d+(?:\.\d+)?|[-_/:\s\.]+)\z)"),
        QRegularExpression::UseUnicodePropertiesOption);
    long long filled = 0, words = 0, numbers = 0;
    for (const QString& c : cells) {
        if (c.isEmpty())
            continue;
        ++filled;
        if (number.match(c).hasMatch())
            ++numbers;
        else
            ++words;
    }
    if (filled <= 1)
        return ROW_SCORE_NONE;
    // Name, Price, Colour gives 18 + 12 = 30, while Pen, 30, Blue gives 18 + 8 - 3 = 23, so the
    // row of words wins.
    return 6 * filled + 4 * words - 3 * numbers;
}

QStringList clean_header_fields(const QStringList& cells) {
    QStringList list = cells;
    while (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    QStringList out;
    QSet<QString> seen;
    for (const QString& raw : list) {
        const QString f = core::strip_space(raw);
        // The first of two equal names keeps its place, and case matters: A, blank, B, A, a gives
        // A, B, a.
        if (f.isEmpty() || seen.contains(f))
            continue;
        seen.insert(f);
        out << f;
    }
    return out;
}

int clamp_count(long long value, long long fallback, long long low, long long high) {
    // The fallback is bounded too. With fallback 5 and bounds 0 and 50, 0 gives 5, -3 gives 0 and
    // 80 gives 50.
    if (value == 0)
        value = fallback;
    return static_cast<int>(std::max(low, std::min(high, value)));
}

}  // namespace plugins
