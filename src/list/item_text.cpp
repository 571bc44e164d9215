#include "list/item_text.h"

#include <algorithm>

#include <QStringList>
#include <QVector>

#include "core/qtext.h"
#include "core/record_text.h"

namespace list {

using core::item_paths;
using core::value_text;

namespace {

QString strip(const QString& s) {
    return core::strip_space(s);
}

bool is_line_break(QChar c) {
    switch (c.unicode()) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

// Lines as Python's str.splitlines() cuts them (CR LF counts as one break).
QStringList split_lines(const QString& s) {
    QStringList lines;
    int start = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (!is_line_break(s[i]))
            continue;
        lines << s.mid(start, i - start);
        if (s[i] == QLatin1Char('\r') && i + 1 < s.size() && s[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < s.size())
        lines << s.mid(start);
    return lines;
}

const QString CUT = QStringLiteral("…(已截断)");

}  // namespace

int code_points(const QString& s) {
    return s.toUcs4().size();
}

QString left_code_points(const QString& s, int n) {
    int units = 0;
    for (int cp = 0; cp < n && units < s.size(); ++cp)
        units += (s[units].isHighSurrogate() && units + 1 < s.size()) ? 2 : 1;
    return s.left(units);
}

QString preview_text(const store::Json& value, int limit) {
    // A long text needs only its beginning: a row is painted often, and converting a record
    // of megabytes each time would cost time and leave memory behind.
    if (value.is_string()) {
        const std::string& raw = value.get_ref<const std::string&>();
        const size_t budget = static_cast<size_t>(limit + 1) * 4 + 64;
        if (raw.size() > 2 * budget) {
            // The stripped text, and only when it goes on after the beginning taken (so
            // that stripping its end cannot reach into what is shown).
            const auto [start, end] = core::strip_bounds(raw);
            if (end > start + budget) {
                QString s = QString::fromUtf8(raw.data() + start, static_cast<int>(budget));
                s.replace(QLatin1Char('\r'), QLatin1Char(' '))
                    .replace(QLatin1Char('\n'), QLatin1Char(' '));
                // More than the limit shown: the same cut as for the whole text.
                if (code_points(s) > limit)
                    return left_code_points(s, limit) + QStringLiteral("…");
            }
        }
    }
    QString s = value_text(value);
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    s = strip(s);
    if (code_points(s) > limit)
        s = left_code_points(s, limit) + QStringLiteral("…");
    return s;
}

QString display_text(const store::HistoryItem& item) {
    const std::string& t = item.type;
    if (t == "image") {
        if (item.data.is_array())
            return QStringLiteral("图片(%1)").arg(item.data.size());
        return QStringLiteral("图片");
    }
    if (t == "file" || t == "fold" || t == "ff") {
        const QStringList paths = item_paths(item.data);
        const QString first = paths.isEmpty() ? QString() : paths.first();
        const int cut =
            std::max(first.lastIndexOf(QLatin1Char('/')), first.lastIndexOf(QLatin1Char('\\')));
        return first.mid(cut + 1);
    }
    return preview_text(item.data, 80);
}

QString truncate_tooltip(const QString& text) {
    if (text.isEmpty())
        return text;
    QStringList lines = split_lines(text);
    if (lines.size() > 40) {
        lines = lines.mid(0, 40);
        lines << CUT;
    }
    QString out = lines.join(QLatin1Char('\n'));
    if (code_points(out) > 2000)
        out = left_code_points(out, 2000) + CUT;
    return out;
}

QString tooltip_text(const store::HistoryItem& item) {
    const std::string& t = item.type;
    if (t == "image") {
        const QStringList paths = item_paths(item.data);
        return paths.isEmpty() ? QString() : paths.first();
    }
    if (t == "file" || t == "fold" || t == "ff")
        return truncate_tooltip(item_paths(item.data).join(QLatin1Char('\n')));
    return truncate_tooltip(value_text(item.data));
}

}  // namespace list
