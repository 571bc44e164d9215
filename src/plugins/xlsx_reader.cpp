/*
 * Opens a zipped workbook with libzip and streams its XML parts to answer questions about sheet
 * names and ranges of rows. XlsxWorkbook::open follows the package relationships to the workbook
 * part, then gathers the sheet list, the date system and the number format of each style, which
 * read_rows later needs to tell dates from numbers. Each part goes through a ZipEntryDevice, which
 * bounds bytes, and a PartReader, which bounds nesting and text. Both report problems to the one
 * ReadControl held by Impl. read_rows streams the sheet first and looks up shared strings
 * afterwards in a single second pass.
 */
#include "plugins/xlsx_reader.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>

#include <zip.h>

namespace plugins {

namespace {

// One member of the package, read as it is inflated. It stops, and says why in the reading's
// control, at MAX_PART_BYTES, at a run of text or a tag longer than any real workbook
// writes (MAX_SPAN_BYTES between two '<'), or when the reading is cancelled; what the XML
// reader keeps of a part is bounded by that.
class ZipEntryDevice : public QIODevice {
  public:
    // Takes over `file`, which the destructor closes. `control` is only referred to, so it must
    // outlive the device.
    ZipEntryDevice(zip_file_t* file, ReadControl& control) : file_(file), control_(control) {
        open(QIODevice::ReadOnly);
    }
    ~ZipEntryDevice() override {
        if (file_)
            zip_fclose(file_);
    }
    bool isSequential() const override { return true; }
    bool failed() const { return failed_; }

  protected:
    // Called by QIODevice whenever the XML reader wants more bytes, so a cancellation takes effect
    // between two chunks. The size is tested before reading, so the total can pass MAX_PART_BYTES
    // by at most one chunk before the next call refuses.
    qint64 readData(char* data, qint64 max) override {
        if (!file_ || failed_)
            return -1;
        if (control_.cancelled())
            return fail(ReadProblem::Cancelled);
        if (total_ >= XlsxWorkbook::MAX_PART_BYTES)
            return fail(ReadProblem::TooLarge);
        const zip_int64_t n = zip_fread(file_, data, static_cast<zip_uint64_t>(max));
        if (n < 0)
            return fail(ReadProblem::Unreadable);
        total_ += n;
        // The distance from the last '<' to the next one.
        const char* at = data;
        const char* const end = data + n;
        // The count carries over between chunks. With "ab<c" and then "d>e<", the first chunk
        // counts 2, resets at '<' and leaves 1 for "c"; the second adds 3, so the span tested at
        // its '<' is 4.
        while (at < end) {
            const void* lt = std::memchr(at, '<', static_cast<size_t>(end - at));
            if (!lt) {
                span_ += end - at;
                break;
            }
            span_ += static_cast<const char*>(lt) - at;
            // Leaves before the reset below, so that the check after the loop still sees the long
            // span.
            if (span_ > XlsxWorkbook::MAX_SPAN_BYTES)
                break;
            span_ = 0;
            at = static_cast<const char*>(lt) + 1;
        }
        if (span_ > XlsxWorkbook::MAX_SPAN_BYTES)
            return fail(ReadProblem::TooLarge);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    // The failure is kept: readData answers -1 from then on without touching the entry again, and
    // read_rows can ask for it through failed().
    qint64 fail(ReadProblem problem) {
        failed_ = true;
        control_.report(problem);
        return -1;
    }

    zip_file_t* file_;
    ReadControl& control_;
    qint64 total_ = 0;
    // Bytes seen since the last '<', kept between calls because a tag or text may be split across
    // chunks.
    qint64 span_ = 0;
    bool failed_ = false;
};

// A part's XML, read with the bounds the device cannot see: how deep elements nest and how
// long the text gathered from one element grows. Passing one ends the reading (atEnd) with
// the workbook reported too large.
class PartReader {
  public:
    PartReader(QIODevice* device, ReadControl& control) : xml_(device), control_(control) {}

    // Moves one token on and keeps depth_ in step. On a start element depth_ already counts that
    // element; on an end element it no longer does, which is what element_text and skip_element
    // compare against.
    QXmlStreamReader::TokenType next() {
        const auto token = xml_.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth_ > MAX_DEPTH)
                too_large();
        } else if (token == QXmlStreamReader::EndElement) {
            --depth_;
        }
        // Asks the reader again instead of returning `token`, because too_large raises an error
        // that turns the current token into Invalid.
        return xml_.tokenType();
    }
    bool at_end() const { return xml_.atEnd(); }
    bool has_error() const { return xml_.hasError(); }
    QStringRef name() const { return xml_.name(); }
    QXmlStreamAttributes attributes() const { return xml_.attributes(); }

    // The text of the element the reader stands on, its children's included; the reader is
    // left on its end.
    QString element_text() {
        QString text;
        // With the element at depth 5, a child raises depth_ to 6 and its end brings it back to 5,
        // which is not below 5. Only the element's own end gives 4 and stops the loop.
        const int depth = depth_;
        while (!at_end()) {
            const auto token = next();
            if (token == QXmlStreamReader::Characters ||
                token == QXmlStreamReader::EntityReference) {
                if (!append(text, xml_.text()))
                    break;
            } else if (token == QXmlStreamReader::EndElement && depth_ < depth) {
                break;
            }
        }
        return text;
    }
    // Past the end of the element the reader stands on.
    void skip_element() {
        const int depth = depth_;
        while (!at_end())
            if (next() == QXmlStreamReader::EndElement && depth_ < depth)
                break;
    }
    // Adds `more` to a text gathered from the part; false (and the reading ended) when the
    // text would pass MAX_TEXT_CHARS.
    template <typename Text>
    bool append(QString& text, const Text& more) {
        // Tested before appending, so the gathered text never grows past the limit; a text of
        // exactly MAX_TEXT_CHARS is still accepted.
        if (text.size() + more.size() > MAX_TEXT_CHARS) {
            too_large();
            return false;
        }
        text.append(more);
        return true;
    }
    // The raised error makes at_end() true, so loops that test it finish by themselves, and
    // has_error() tells callers that the part was not read to its end.
    void too_large() {
        control_.report(ReadProblem::TooLarge);
        xml_.raiseError(QStringLiteral("too large"));
    }

    // Far beyond what a spreadsheet nests, and beyond a cell's 32,767 characters.
    static constexpr int MAX_DEPTH = 256;
    static constexpr int MAX_TEXT_CHARS = 1 << 20;

  private:
    QXmlStreamReader xml_;
    ReadControl& control_;
    // Elements open at the current token. It is right only while tokens are taken through next(),
    // so xml_ must not be advanced directly.
    int depth_ = 0;
};

// What a list read from a part (relationships, sheets, number formats) may hold.
constexpr int MAX_ENTRIES = 1 << 16;

// The folder part of a part name ("xl/workbook.xml" -> "xl/").
QString part_folder(const QString& part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship target as a part name: absolute targets from the package root, relative
// ones from the folder of the part that owns the relationship.
QString resolve_target(const QString& owner_folder, const QString& target) {
    // From "xl/", the target "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and
    // "../docProps/app.xml" becomes "docProps/app.xml". The leading slash is there only for
    // cleaning and is removed again, since names in the zip have none.
    const QString joined = target.startsWith(QLatin1Char('/')) ? target : owner_folder + target;
    QString clean = QDir::cleanPath(QLatin1Char('/') + joined);
    while (clean.startsWith(QLatin1Char('/')))
        clean.remove(0, 1);
    return clean;
}

// The 1-based column of a cell reference, read from its leading letters: "AB12" gives 1 * 26 + 2 =
// 28 and "XFD1" gives 16384. It is 0 when there are no letters and -1 past 1 << 20; the limit is
// tested after each letter, so a long run of letters cannot overflow.
int column_of(QStringView ref) {
    long long col = 0;
    for (const QChar ch : ref) {
        const char16_t c = ch.unicode();
        if (c >= 'A' && c <= 'Z')
            col = col * 26 + (c - 'A' + 1);
        else if (c >= 'a' && c <= 'z')
            col = col * 26 + (c - 'a' + 1);
        else
            break;
        if (col > 1 << 20)
            return -1;
    }
    return static_cast<int>(col);
}

// The row number after the letters of a reference, 17 for "C17". A reference without digits, with
// other characters after the letters or with a row below 1 gives nothing.
std::optional<int> row_of_ref(QStringView ref) {
    int i = 0;
    while (i < ref.size() && ref[i].isLetter())
        ++i;
    bool ok = false;
    const int row = ref.mid(i).toString().toInt(&ok);
    if (!ok || row < 1)
        return std::nullopt;
    return row;
}

// 0 for an ordinary number format, 1 for a date (or date and time), 2 for a time of day.
int format_kind(int id, const QString& code) {
    // Built-in formats are known by their id alone, as the styles part need not spell out their
    // codes; other ids are judged by the code below.
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return 1;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return 2;
    if (code.isEmpty())
        return 0;
    // The code's first section in lower case, without literal text, so that letters in a label do
    // not count: `"day" 0` leaves " 0" and is an ordinary number, while `yyyy\-mm\-dd` leaves
    // "yyyymmdd".
    QString plain;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('"')) {
            const int end = code.indexOf(QLatin1Char('"'), i + 1);
            // An unclosed quote swallows the rest of the code and ends the loop.
            i = end < 0 ? code.size() : end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // These three take the next character as a literal, a width or a fill, so it is passed
            // over as well.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const int end = code.indexOf(QLatin1Char(']'), i + 1);
            const QString inner = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // Only a bracket holding one repeated letter h, m or s counts: "[h]:mm" becomes
            // "h:mm", a time, while "[Red]0.00" loses its colour and stays a number.
            if (!inner.isEmpty() && (inner.count(inner[0]) == inner.size()) &&
                (inner[0] == QLatin1Char('h') || inner[0] == QLatin1Char('m') ||
                 inner[0] == QLatin1Char('s')))
                plain += QLatin1Char('h');  // elapsed time
            i = end < 0 ? code.size() : end;
        } else {
            plain += c.toLower();
        }
    }
    if (plain.contains(QLatin1String("general")))
        return 0;
    // The order of these tests settles mixed codes. "d/m/yy h:mm" is a date because y and d are
    // looked for first, "mm:ss" is a time because of its s, and an m with none of the others, as
    // in "mmm", means months.
    if (plain.contains(QLatin1Char('y')) || plain.contains(QLatin1Char('d')))
        return 1;
    if (plain.contains(QLatin1Char('h')) || plain.contains(QLatin1Char('s')))
        return 2;
    if (plain.contains(QLatin1Char('m')))
        return 1;
    return 0;
}

// Turns a day count with a fraction for the time into calendar fields: 45292.5 in the 1900 system
// is 1 January 2024, 12:00:00. `kind` is what format_kind gave. Nothing is returned for a serial
// outside the range, and the caller then keeps the plain number.
std::optional<CellDate> serial_to_date(double serial, bool date1904, int kind) {
    // The upper bound is the day after 31 December 9999 in the 1900 system. The condition is
    // negated as a whole so that NaN, which fails each comparison, is refused too.
    if (!(serial >= 0 && serial < 2958466))
        return std::nullopt;
    long long days = static_cast<long long>(std::floor(serial));
    long long secs = std::llround((serial - static_cast<double>(days)) * 86400.0);
    // Rounding to whole seconds can reach a full day: a fraction of 0.999999 is 86399.91 seconds,
    // rounds to 86400 and must become midnight of the next day, not hour 24.
    if (secs >= 86400) {
        ++days;
        secs -= 86400;
    }
    CellDate out;
    out.hour = static_cast<int>(secs / 3600);
    out.minute = static_cast<int>(secs / 60 % 60);
    out.second = static_cast<int>(secs % 60);
    // Under one day a time format has no date to show, so the date fields keep their defaults.
    // From 1 upwards a time format gets a date as well.
    if (kind == 2 && serial < 1) {
        out.time_only = true;
        return out;
    }
    // The two 1900 epochs meet around the day that never was: serial 59 counts from 31 December
    // and gives 28 February 1900, serial 61 counts from 30 December and gives 1 March.
    QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    if (!date1904 && serial > 0 && serial < 60)
        epoch = QDate(1899, 12, 31);  // the 1900 system counts a 29 February 1900
    const QDate d = epoch.addDays(days);
    out.year = d.year();
    out.month = d.month();
    out.day = d.day();
    return out;
}

// The text of a string item (<si> or <is>): its <t> runs, phonetic runs left out. The reader
// stands on the item's start; it is left on the item's end.
QString string_item_text(PartReader& xml) {
    // Copied because the reader's name changes with each token, while the end tag must be compared
    // with the element the function started on.
    const QString item = xml.name().toString();
    QString text;
    int phonetic = 0;
    while (!xml.at_end()) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0 &&
                     !xml.append(text, xml.element_text()))
                break;
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == item)
                break;
        }
    }
    return text;
}

}  // namespace

struct XlsxWorkbook::Impl {
    zip_t* zip = nullptr;
    ReadControl own_control;
    // Points at own_control until open is given another, so it can be used without a null check.
    // As it may point into this object, an Impl must not be copied or moved.
    ReadControl* control = &own_control;
    struct Sheet {
        QString name;
        QString part;
    };
    std::vector<Sheet> sheets;
    // Part names of the shared strings and the styles. They stay empty when the workbook has no
    // such relationship, and part() then finds nothing.
    QString shared_strings;
    QString styles;
    bool date1904 = false;
    std::vector<int> xf_kind;  // by style index: format_kind of its number format

    ~Impl() {
        // Closes the archive without writing anything back.
        if (zip)
            zip_discard(zip);
    }

    // Opens a part for streaming, ignoring case in its name. Returns nullptr when the name is
    // empty, not in the package or cannot be opened; nothing is reported then, as some parts are
    // optional and the caller decides. The device reads from `zip`, so it must be destroyed before
    // this Impl.
    std::unique_ptr<ZipEntryDevice> part(const QString& name) const {
        if (name.isEmpty())
            return nullptr;
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_name_locate(zip, utf8.constData(), ZIP_FL_NOCASE);
        if (index < 0)
            return nullptr;
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
        if (!f)
            return nullptr;
        return std::make_unique<ZipEntryDevice>(f, *control);
    }

    // Relationships of a part: id -> (type, resolved target).
    QHash<QString, QPair<QString, QString>> relationships(const QString& owner) const {
        QHash<QString, QPair<QString, QString>> out;
        const QString folder = part_folder(owner);
        // "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels". The empty owner
        // stands for the package itself and gives "_rels/.rels".
        const QString rels_name =
            folder + QStringLiteral("_rels/") + owner.mid(folder.size()) + QStringLiteral(".rels");
        auto dev = part(rels_name);
        if (!dev)
            return out;
        // The reader keeps only a bare pointer to the device, so `dev` is declared first and
        // thereby destroyed last. The other methods that stream a part do the same.
        PartReader xml(dev.get(), *control);
        while (!xml.at_end()) {
            if (xml.next() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("Relationship")) {
                const auto a = xml.attributes();
                // An external target lies outside the package, so it must not be resolved to a
                // part name.
                if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                    continue;
                if (out.size() >= MAX_ENTRIES) {
                    xml.too_large();
                    break;
                }
                out.insert(a.value(QLatin1String("Id")).toString(),
                           {a.value(QLatin1String("Type")).toString(),
                            resolve_target(folder, a.value(QLatin1String("Target")).toString())});
            }
        }
        return out;
    }

    // Fills the sheet list, the date system and the names of the string and style parts. The
    // relationships come first, because a <sheet> names its part only through a relationship id.
    // False when the part is missing, is broken XML or has no <workbook> element.
    bool read_workbook(const QString& workbook_part) {
        const auto rels = relationships(workbook_part);
        for (const auto& rel : rels) {
            // Only the end of the type is compared, because the strict and the transitional form
            // of the format put different namespaces in front of it.
            if (rel.first.endsWith(QLatin1String("/sharedStrings")))
                shared_strings = rel.second;
            else if (rel.first.endsWith(QLatin1String("/styles")))
                styles = rel.second;
        }
        auto dev = part(workbook_part);
        if (!dev)
            return false;
        PartReader xml(dev.get(), *control);
        bool seen_workbook = false;
        while (!xml.at_end()) {
            if (xml.next() != QXmlStreamReader::StartElement)
                continue;
            const auto name = xml.name();
            if (name == QLatin1String("workbook")) {
                seen_workbook = true;
            } else if (name == QLatin1String("workbookPr")) {
                const auto v = xml.attributes().value(QLatin1String("date1904"));
                date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (name == QLatin1String("sheet")) {
                QString rid;
                // The id attribute carries a namespace prefix that a writer may choose freely, so
                // it is matched by its local name; "sheetId" is a different name and does not
                // match.
                for (const auto& a : xml.attributes())
                    if (a.name() == QLatin1String("id"))
                        rid = a.value().toString();
                const QString sheet_name = xml.attributes().value(QLatin1String("name")).toString();
                if (sheets.size() >= MAX_ENTRIES) {
                    xml.too_large();
                    break;
                }
                // An id without a relationship gives an empty part name. The sheet still takes its
                // place in the list, so indexes stay in the workbook's order, and read_rows fails
                // for that sheet only.
                sheets.push_back({sheet_name, rels.value(rid).second});
            }
        }
        return seen_workbook && !xml.has_error();
    }

    // Fills xf_kind in the order of the <xf> elements, since a cell refers to its style by that
    // position. The <numFmt> codes stand before <cellXfs> in a styles part, so they are known when
    // the styles are read. Without a styles part xf_kind stays empty and numbers stay numbers.
    void read_styles() {
        auto dev = part(styles);
        if (!dev)
            return;
        QHash<int, QString> codes;
        PartReader xml(dev.get(), *control);
        int depth_in_xfs = 0;
        while (!xml.at_end()) {
            const auto token = xml.next();
            if (token == QXmlStreamReader::StartElement) {
                const auto name = xml.name();
                if (name == QLatin1String("numFmt")) {
                    if (codes.size() >= MAX_ENTRIES)
                        return;
                    const auto a = xml.attributes();
                    codes.insert(a.value(QLatin1String("numFmtId")).toInt(),
                                 a.value(QLatin1String("formatCode")).toString());
                } else if (name == QLatin1String("cellXfs")) {
                    // Marks being inside <cellXfs>. <cellStyleXfs> holds <xf> elements too, and
                    // counting those would shift each style index.
                    depth_in_xfs = 1;
                } else if (name == QLatin1String("xf") && depth_in_xfs > 0) {
                    const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                    xf_kind.push_back(format_kind(id, codes.value(id)));
                    if (xf_kind.size() > 100000)
                        return;
                }
            } else if (token == QXmlStreamReader::EndElement &&
                       xml.name() == QLatin1String("cellXfs")) {
                depth_in_xfs = 0;
            }
        }
    }

    // Shared strings by index, for the indexes asked for only.
    QHash<int, QString> shared(const QSet<int>& wanted) const {
        QHash<int, QString> out;
        if (wanted.isEmpty())
            return out;
        auto dev = part(shared_strings);
        if (!dev)
            return out;
        int last_wanted = 0;
        // The part is read no further than the highest index asked for: with 2 and 7 wanted, items
        // 0 to 7 are walked and the rest is left alone.
        for (int i : wanted)
            last_wanted = std::max(last_wanted, i);
        PartReader xml(dev.get(), *control);
        int index = -1;
        while (!xml.at_end() && index < last_wanted) {
            if (xml.next() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si")) {
                ++index;
                // Read for unwanted items as well, since this is what moves the reader to the
                // item's end and keeps `index` in step with the list.
                const QString text = string_item_text(xml);
                if (wanted.contains(index))
                    out.insert(index, text);
            }
        }
        return out;
    }
};

// Opens the zip, finds the workbook part, then reads the workbook and its styles. Each early
// return destroys `wb`, and with it the Impl that closes the archive. `control` is put in place
// before zip_open so that a failure there already reaches the caller.
std::unique_ptr<XlsxWorkbook> XlsxWorkbook::open(const QString& path, ReadControl* control) {
    std::unique_ptr<XlsxWorkbook> wb(new XlsxWorkbook);
    wb->d = std::make_unique<Impl>();
    if (control)
        wb->d->control = control;
    int error = 0;
    wb->d->zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!wb->d->zip) {
        wb->d->control->report(ReadProblem::Unreadable);
        return nullptr;
    }

    QString workbook_part;
    for (const auto& rel : wb->d->relationships(QString()))
        if (rel.first.endsWith(QLatin1String("/officeDocument")))
            workbook_part = rel.second;
    // The usual place of the workbook part, tried when the package does not name one.
    if (workbook_part.isEmpty())
        workbook_part = QStringLiteral("xl/workbook.xml");
    if (!wb->d->read_workbook(workbook_part)) {
        wb->d->control->report(ReadProblem::Unreadable);
        return nullptr;
    }
    wb->d->read_styles();
    // read_styles returns nothing, so a reading that was cancelled or grew too large in the styles
    // shows only in the control.
    if (wb->d->control->stopped())
        return nullptr;
    return wb;
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares it.
XlsxWorkbook::~XlsxWorkbook() = default;

QStringList XlsxWorkbook::sheet_names() const {
    QStringList out;
    for (const auto& s : d->sheets)
        out << s.name;
    return out;
}

// The position found is the index read_rows takes. Names are compared exactly, case included, and
// the first match wins; an empty name goes straight to the first sheet.
int XlsxWorkbook::sheet_index(const QString& name) const {
    if (d->sheets.empty())
        return -1;
    if (!name.isEmpty())
        for (size_t i = 0; i < d->sheets.size(); ++i)
            if (d->sheets[i].name == name)
                return static_cast<int>(i);
    return 0;
}

// Streams the sheet part once, keeping cells inside the row and column limits, then fills in the
// shared strings. A sheet index out of range, such as the -1 of sheet_index, gives std::nullopt
// without a report.
std::optional<XlsxWorkbook::Rows> XlsxWorkbook::read_rows(int sheet, int first, int last,
                                                          int max_cols) const {
    if (sheet < 0 || sheet >= static_cast<int>(d->sheets.size()))
        return std::nullopt;
    auto dev = d->part(d->sheets[static_cast<size_t>(sheet)].part);
    if (!dev) {
        d->control->report(ReadProblem::Unreadable);
        return std::nullopt;
    }
    constexpr int MAX_COLUMNS = 16384;
    // Shared-string cells of the rows asked for: a row holds 16,384 at most, so more than
    // this is a row written over and over.
    constexpr size_t MAX_PENDING = 1 << 20;
    const int col_limit = max_cols > 0 ? std::min(max_cols, MAX_COLUMNS) : MAX_COLUMNS;

    Rows out;
    struct Pending {
        int row, col, index;
    };
    // A shared-string cell holds only an index into another part. Collecting the indexes lets
    // shared() read that part once for all cells together.
    std::vector<Pending> pending;  // shared-string cells, resolved after the rows
    PartReader xml(dev.get(), *d->control);
    int row = 0;
    bool in_wanted_row = false;
    int col = 0;
    bool done = false;
    while (!done && !xml.at_end()) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("sheetData"))
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("dimension")) {
            const QString ref = xml.attributes().value(QLatin1String("ref")).toString();
            // "A1:F200" gives 200. Without a colon lastIndexOf is -1, so the whole reference is
            // used. The value is what the file declares and is not compared with the rows that
            // follow.
            out.last_row = row_of_ref(QStringView(ref).mid(ref.lastIndexOf(QLatin1Char(':')) + 1));
        } else if (name == QLatin1String("row")) {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // A row without a usable number follows the one before it: after row 5 comes 6. Cells
            // without a reference are counted the same way below, starting anew in each row.
            row = ok && r > 0 ? r : row + 1;
            col = 0;
            // Rows are taken to be in ascending order, so the first one past `last` ends the
            // reading.
            if (row > last) {
                done = true;
                break;
            }
            in_wanted_row = row >= first;
        } else if (name == QLatin1String("c")) {
            const auto a = xml.attributes();
            const QString ref = a.value(QLatin1String("r")).toString();
            col = ref.isEmpty() ? col + 1 : column_of(ref);
            const QString type = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            QString v;
            bool has_v = false;
            QString inline_text;
            // Each child is consumed up to its own end by the branch that handles it, so the first
            // end element met here is that of the cell.
            while (!xml.at_end()) {
                const auto t = xml.next();
                if (t == QXmlStreamReader::StartElement) {
                    if (xml.name() == QLatin1String("v")) {
                        v = xml.element_text();
                        has_v = true;
                    } else if (xml.name() == QLatin1String("is")) {
                        inline_text = string_item_text(xml);
                    } else {
                        xml.skip_element();  // <f> and the rest: never the formula
                    }
                } else if (t == QXmlStreamReader::EndElement) {
                    break;
                }
            }
            // Tested only after the whole cell has been consumed, so that the reader stands on its
            // end whether the cell is kept or not.
            if (!in_wanted_row || col < 1 || col > col_limit)
                continue;
            CellValue value;
            // The value stays at its default for now; the cell's place is made below and filled
            // once the strings are known.
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int index = v.toInt(&ok);
                if (ok && index >= 0) {
                    if (pending.size() >= MAX_PENDING) {
                        xml.too_large();
                        break;
                    }
                    pending.push_back({row, col, index});
                }
            } else if (type == QLatin1String("inlineStr")) {
                value = inline_text;
            } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                if (has_v)
                    value = v;
            } else if (type == QLatin1String("b")) {
                if (has_v)
                    value =
                        v.trimmed() == QLatin1String("1") || v.trimmed() == QLatin1String("true");
            } else if (type == QLatin1String("d")) {
                // A text that is not a valid ISO date is kept as text, so nothing stored in the
                // cell is lost.
                const QDateTime dt = QDateTime::fromString(v.trimmed(), Qt::ISODate);
                if (dt.isValid())
                    value = CellDate{dt.date().year(),
                                     dt.date().month(),
                                     dt.date().day(),
                                     dt.time().hour(),
                                     dt.time().minute(),
                                     dt.time().second(),
                                     false};
                else if (has_v)
                    value = v;
            } else if (has_v && !v.trimmed().isEmpty()) {
                const QString n = v.trimmed();
                bool ok = false;
                double number = 0;
                if (n.contains(QLatin1Char('.')) || n.contains(QLatin1Char('E')) ||
                    n.contains(QLatin1Char('e'))) {
                    number = n.toDouble(&ok);
                    if (ok)
                        value = number;
                } else {
                    // Whole numbers are tried as integers first, because a double holds them
                    // exactly only up to 2^53. One too long for 64 bits falls back to a double.
                    const long long whole = n.toLongLong(&ok);
                    if (ok) {
                        value = whole;
                        number = static_cast<double>(whole);
                    } else {
                        number = n.toDouble(&ok);
                        if (ok)
                            value = number;
                    }
                }
                if (!ok)
                    value = n;
                // A style index outside the table counts as an ordinary number format.
                const int kind = style >= 0 && static_cast<size_t>(style) < d->xf_kind.size()
                                     ? d->xf_kind[static_cast<size_t>(style)]
                                     : 0;
                // A serial that serial_to_date refuses, such as -3, leaves the number already
                // stored in `value`.
                if (ok && kind != 0)
                    if (auto date = serial_to_date(number, d->date1904, kind))
                        value = *date;
            }
            // The row gets an entry only here, so a row without a kept cell is absent from the
            // result. Cells are placed by column: if C5 is the only cell of row 5, the row has
            // three values, the first two left at their default.
            CellRow& cells = out.rows[row];
            if (cells.size() < static_cast<size_t>(col))
                cells.resize(static_cast<size_t>(col));
            cells[static_cast<size_t>(col - 1)] = value;
        }
    }
    // An error in the XML gives up the whole result, not just the rest of the rows. After an early
    // stop at `last` only the device's own failure counts.
    if (dev->failed() || (!done && xml.has_error())) {
        d->control->report(ReadProblem::Unreadable);
        return std::nullopt;
    }

    if (!pending.empty()) {
        // Many cells may share one string; the set asks for each index once.
        QSet<int> wanted;
        for (const auto& p : pending)
            wanted.insert(p.index);
        const auto strings = d->shared(wanted);
        if (d->control->stopped())
            return std::nullopt;
        for (const auto& p : pending) {
            CellRow& cells = out.rows[p.row];
            if (cells.size() < static_cast<size_t>(p.col))
                cells.resize(static_cast<size_t>(p.col));
            const auto it = strings.constFind(p.index);
            // An index that the string list does not have leaves the cell at its default value.
            if (it != strings.constEnd())
                cells[static_cast<size_t>(p.col - 1)] = it.value();
        }
    }
    return out;
}

}  // namespace plugins
