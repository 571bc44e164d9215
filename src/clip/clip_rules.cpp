/*
 * Sorts clipboard content by its format names and text, and derives the digest and the file name
 * that a record needs. The spreadsheet rules work as a pair: one adds a Windows-like name to the
 * format list, the other finds it there, so X11 and Windows cells go through the same check. No
 * state is kept between calls, and only new_image_file_name looks at the disk.
 */
#include "clip/clip_rules.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QMimeData>

#include <ctime>

#include "core/json_text.h"
#include "store/history_store.h"
#include "store/sql.h"

namespace clip {
namespace {

bool is_spreadsheet_target(const QString& format) {
    const QString f = format.toLower();
    if (f.startsWith(QLatin1String("application/x-libreoffice-tsvc")) ||
        f.startsWith(QLatin1String("application/x-openoffice-sylk")) ||
        f.startsWith(QLatin1String("application/x-openoffice-dif")))
        return true;
    // An embedded-object descriptor names the kind of document it comes from.
    if (f.startsWith(QLatin1String("application/x-openoffice-objectdescriptor"))) {
        // Searched in the original spelling, so "typename" and "Spreadsheet" are case-sensitive,
        // unlike the prefixes above.
        const int at = format.indexOf(QLatin1String("typename=\""));
        if (at < 0)
            return false;
        // 10 is the length of typename=" including the quote. Without a closing quote the whole
        // rest is taken.
        const int start = at + 10;
        const int end = format.indexOf(QLatin1Char('"'), start);
        QString type = format.mid(start, end < 0 ? -1 : end - start).trimmed();
        while (type.endsWith(QLatin1Char(')')))
            type.chop(1);
        return type.endsWith(QLatin1String("Spreadsheet"));
    }
    return false;
}

}  // namespace

QStringList with_spreadsheet_names(const QStringList& formats) {
    QStringList out;
    for (const QString& f : formats) {
        out << f;
        // The word "Workbook" is what _is_excel_like_clipboard matches. The added name is a label
        // only, not a format whose data can be requested.
        if (is_spreadsheet_target(f))
            out << QStringLiteral("Spreadsheet Workbook (%1)").arg(f);
    }
    return out;
}

QStringList clipboard_format_names(const QMimeData* mime) {
    return mime ? with_spreadsheet_names(mime->formats()) : QStringList();
}

bool is_excluded_from_history(const QMimeData* mime) {
    if (!mime)
        return false;
    for (const QString& f : mime->formats()) {
        if (f == QLatin1String("x-kde-passwordManagerHint")) {
            // The hint with any other value does not exclude; the remaining formats are still
            // checked.
            if (mime->data(f).trimmed() == "secret")
                return true;
        } else if (f.contains(QLatin1String("ExcludeClipboardContentFromMonitorProcessing"))) {
            // Presence alone is enough, whatever the data. The name is searched for inside the
            // format because Qt wraps native Windows names in a longer one.
            return true;
        } else if (f.contains(QLatin1String("CanIncludeInClipboardHistory"))) {
            const QByteArray v = mime->data(f);
            // The value is a 32-bit number, so four zero bytes mean no; shorter data does not
            // exclude.
            if (v.size() >= 4 && v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0)
                return true;
        }
    }
    return false;
}

bool _is_excel_like_clipboard(const QStringList& formats, const QString& html_text,
                              const QString& plain_text) {
    // Lower-cased once, so the markers must be written in lower case.
    const QString names = formats.join(QStringLiteral(" | ")).toLower();
    for (const char* marker :
         {"biff", "excel", "xml spreadsheet", "x-msexcel", "ms-excel", "workbook"}) {
        if (names.contains(QLatin1String(marker)))
            return true;
    }
    if (!html_text.isEmpty()) {
        const QString html = html_text.toLower();
        for (const char* marker :
             {"urn:schemas-microsoft-com:office", "urn:schemas-microsoft-com:office:excel",
              "x:excelworkbook", "mso-", "microsoft excel", "kingsoft", "wps"}) {
            if (html.contains(QLatin1String(marker)))
                return true;
        }
    }
    // Last resort, the shape of a table: "a\tb\n1\t2" counts, a single row "a\tb" without a line
    // break does not.
    return !plain_text.isEmpty() && plain_text.contains(QLatin1Char('\t')) &&
           (plain_text.contains(QLatin1Char('\n')) || plain_text.contains(QLatin1Char('\r')));
}

QString compute_data_hash(const store::Json& data) {
    std::string text;
    if (data.is_array()) {
        bool first = true;
        for (const auto& e : data) {
            if (!first)
                text.push_back('\0');
            // The separator keeps the lists "ab", "c" and "a", "bc" apart; one element gets none.
            first = false;
            text += core::json_text(e);
        }
    } else {
        text = core::json_text(data);
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex());
}

QString image_file_name(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(when.time_since_epoch()).count();
    const auto secs = static_cast<std::time_t>(us / 1000000);
    // The remainder is padded to six digits: 5000042 microseconds give second 5 and "000042".
    return QStringLiteral("./img/%1-%2.png")
        .arg(QString::fromStdString(store::format_local_time(secs, "%Y-%m-%d-%H-%M-%S")))
        .arg(static_cast<long long>(us % 1000000), 6, 10, QLatin1Char('0'));
}

QString new_image_file_name() {
    auto when = std::chrono::system_clock::now();
    QString name = image_file_name(when);
    // The name is only checked, not reserved; the file appears when the caller writes it.
    while (QFileInfo::exists(name)) {
        when += std::chrono::microseconds(1);
        name = image_file_name(when);
    }
    return name;
}

QString url_to_path(const QUrl& url) {
    // Other URLs, such as web links, are kept as their text.
    if (url.isLocalFile())
        return url.toLocalFile();
    return url.toString().replace(QStringLiteral("file:///"), QString());
}

}  // namespace clip
