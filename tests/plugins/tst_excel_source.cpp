// The mail-merge assistant's data source: cell texts, workbook paths in records, the header
// score, and the readers on real workbooks (written by libxlsxwriter, made by LibreOffice,
// put together part by part, damaged), with Excel through COM as the fake backend plays it.
#include <QtTest>

#include <thread>

#include "platform/fake/fake.h"
#include "platform/office.h"
#include "plugins/excel_source.h"
#include "plugins/excel_values.h"
#include "plugins/xls_reader.h"
#include "plugins/xlsx_reader.h"
#include "support/files.h"
#include "support/proc_status.h"
#include "support/workbooks.h"

using plugins::CellDate;
using plugins::CellValue;
using store::Json;

// Lets a CellValue be carried in a QVariant, which is how addColumn<CellValue> and QFETCH in the
// cell_text pair hand it from the data table to the test.
Q_DECLARE_METATYPE(CellValue)

namespace {

// LYCLIP_FIXTURES comes from the build and has to expand to a string literal, since QStringLiteral
// accepts nothing else.
const QString FIXTURES = QStringLiteral(LYCLIP_FIXTURES);

// Opens the workbook anew and renders one row of its first sheet as cell texts joined by "|", so
// an empty cell shows as two neighbouring bars or a bar at either end. The two marker texts keep a
// failed open or a failed read apart from a row that merely holds nothing, which gives an empty
// string.
QString row_texts(const QString& path, int row) {
    auto wb = plugins::XlsxWorkbook::open(path);
    if (!wb)
        return QStringLiteral("<no workbook>");
    // The same number as first and last row asks for that row alone, so the lookup below finds it
    // or the sheet has no such row.
    auto rows = wb->read_rows(0, row, row);
    if (!rows)
        return QStringLiteral("<no rows>");
    const auto it = rows->rows.find(row);
    return it == rows->rows.end() ? QString()
                                  : plugins::cells_to_texts(it->second).join(QLatin1Char('|'));
}

// Wraps raw row markup in the smallest worksheet part around it. Nothing is escaped, so callers
// pass finished XML. The dimension is not worked out from the rows: it is whatever the caller
// claims, and an empty one leaves the element out altogether.
QByteArray sheet(const QByteArray& rows, const QByteArray& dimension = "A1:C3") {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
           (dimension.isEmpty() ? QByteArray() : "<dimension ref=\"" + dimension + "\"/>") +
           "<sheetData>" + rows + "</sheetData></worksheet>";
}

}  // namespace

// Qt Test calls initTestCase once, then the private slots in their order, with init and cleanup
// around each run of a test; a slot with a partner ending in _data runs once per row of that
// table. The tests share the temporary folder, the two people workbooks and the global fake
// platform state. init brings that state back to its start, so a test may change it freely and
// return early on a failed check.
class TestExcelSource : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Both people workbooks are written once in initTestCase and then read by several tests, so a
    // test that needs a changed copy has to write it under another name, as the damaged ones do.
    QString people_;
    QString people_inline_;

    QString path(const QString& name) const { return dir_.filePath(name); }

  private slots:
    // If a check fails here, Qt Test runs none of the test functions, so they can rely on the
    // folder and both workbooks being there.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        people_ = path(QStringLiteral("people.xlsx"));
        people_inline_ = path(QStringLiteral("people-inline.xlsx"));
        QVERIFY(workbooks::write_people(people_));
        QVERIFY(workbooks::write_people(people_inline_, true));
    }

    // Runs before every data row too. Without the reset, a COM switch or a planted Excel answer
    // from one test would reach the next; without the nullopt, the readers switched off in
    // without_readers_and_com would stay off.
    void init() {
        platform::fake::reset();
        plugins::set_excel_libs_override(std::nullopt);
    }

    // The depth must be back at zero after each test, so an entry into COM that is not matched by
    // an exit fails the very test that made it.
    void cleanup() { QCOMPARE(platform::_mm_com_depth(), 0); }

    // The expected texts have the form Python's str() gives: truth values are capitalised, and a
    // float keeps its ".0", so 12LL and 12.0 give different texts although they are equal as
    // numbers.
    void cell_text_data() {
        QTest::addColumn<CellValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << CellValue() << "";
        QTest::newRow("integer") << CellValue(12LL) << "12";
        QTest::newRow("negative integer") << CellValue(-7LL) << "-7";
        QTest::newRow("whole float") << CellValue(12.0) << "12.0";
        QTest::newRow("fraction") << CellValue(0.1) << "0.1";
        // The sum is not the same double as 0.3 and needs 17 significant digits to be read back
        // unchanged; a conversion with a fixed 15 digits would print 0.3 and fail here.
        QTest::newRow("shortest round trip") << CellValue(0.1 + 0.2) << "0.30000000000000004";
        QTest::newRow("large whole") << CellValue(13800000000.0) << "13800000000.0";
        // This row and the next two fix where the notation changes: 1e16 goes over to an exponent
        // while 0.0001 is still written out, and a one-digit exponent is padded to two, as in
        // e-07.
        QTest::newRow("exponent above") << CellValue(1e16) << "1e+16";
        QTest::newRow("exponent below") << CellValue(1.5e-7) << "1.5e-07";
        QTest::newRow("small fixed") << CellValue(0.0001) << "0.0001";
        QTest::newRow("true") << CellValue(true) << "True";
        QTest::newRow("false") << CellValue(false) << "False";
        QTest::newRow("text trimmed") << CellValue(QStringLiteral("  姓名\u3000")) << "姓名";
        QTest::newRow("date and time")
            << CellValue(CellDate{2024, 1, 5, 13, 30, 0, false}) << "2024-01-05 13:30:00";
        // The last member set to true marks a time without a day, so the 1900-01-01 held in the
        // same value must not show in the text.
        QTest::newRow("time of day")
            << CellValue(CellDate{1900, 1, 1, 9, 5, 7, true}) << "09:05:07";
    }

    void cell_text() {
        QFETCH(CellValue, value);
        QFETCH(QString, text);
        QCOMPARE(plugins::_mm__cell_to_str(value), text);
    }

    // Backslashes in the data pass two layers, the C++ literal and then JSON: four in the source
    // are two in the JSON text and one in the path.
    void path_in_record_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("data");  // JSON; "$D" stands for the test folder
        QTest::addColumn<QString>("path");     // "" for none
        QTest::newRow("file record, upper-case extension")
            << "file" << QByteArray("[\"$D/Report.XLSX\"]") << "$D/Report.XLSX";
        QTest::newRow("file record, quoted")
            << "file" << QByteArray("[\"\\\"$D/Report.XLSX\\\"\"]") << "$D/Report.XLSX";
        // Tells existing from suitable: the first entry has no file, the second exists but is no
        // workbook, so the third wins, with its single quotes taken off.
        QTest::newRow("file record, first workbook that exists")
            << "file" << QByteArray("[\"$D/missing.xlsx\", \"$D/notes.txt\", \"'$D/a b.xlsm'\"]")
            << "$D/a b.xlsm";
        QTest::newRow("file record, missing file")
            << "file" << QByteArray("[\"$D/missing.xlsx\"]") << "";
        // Here the data is a bare JSON string instead of an array, and it must be accepted as one
        // path.
        QTest::newRow("file record, single path")
            << "file" << QByteArray("\"$D/Report.XLSX\"") << "$D/Report.XLSX";
        QTest::newRow("text with a drive path")
            << "text" << QByteArray("\"见 C:\\\\data\\\\名单.xlsx 第二页\"")
            << "C:\\data\\名单.xlsx";
        QTest::newRow("text with a network path")
            << "text" << QByteArray("\"\\\\\\\\srv\\\\share\\\\b.xls\"") << "\\\\srv\\share\\b.xls";
        QTest::newRow("text with a slash path")
            << "text" << QByteArray("\"see $D/Report.XLSX now\"") << "$D/Report.XLSX";
        // The address loses its scheme and its slashes turn into backslashes. The href value is
        // markup and must not be taken for the path.
        QTest::newRow("html with a file address")
            << "html" << QByteArray("\"<a href=\\\"x\\\">file:///C:/data/a.xls</a>\"")
            << "C:\\data\\a.xls";
        // &#67; is the letter C, so the drive letter appears only once the entities have been
        // decoded; a search in the raw HTML would find no drive path.
        QTest::newRow("html entities decoded")
            << "html" << QByteArray("\"<p>&#67;:\\\\data\\\\名单.xlsx</p>\"")
            << "C:\\data\\名单.xlsx";
        // The path is well formed, but path_in_record creates no file of that name, so a match in
        // the text alone does not count.
        QTest::newRow("text naming a missing workbook")
            << "text" << QByteArray("\"D:\\\\nowhere\\\\x.xlsx\"") << "";
        QTest::newRow("blank text") << "text" << QByteArray("\"   \"") << "";
        QTest::newRow("no value") << "text" << QByteArray("null") << "";
    }

    void path_in_record() {
        QFETCH(QString, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, path);
        // Windows paths are names of files in the working folder here.
        const QString cwd = QDir::currentPath();
        // The extraction looks for the files it finds named, and a name such as C:\data\a.xls is a
        // relative one where the backslash is an ordinary character. It is therefore found only
        // with the test folder as working folder.
        QVERIFY(QDir::setCurrent(dir_.path()));
        for (const QString& name :
             {QStringLiteral("Report.XLSX"), QStringLiteral("a b.xlsm"),
              QStringLiteral("notes.txt"), QStringLiteral("C:\\data\\名单.xlsx"),
              QStringLiteral("C:\\data\\a.xls"), QStringLiteral("\\\\srv\\share\\b.xls")})
            QVERIFY(harness::write_file(path_in_dir(name), "x"));
        store::HistoryItem item;
        item.type = type.toStdString();
        // "$D" is replaced in the JSON text before parsing. That needs no escaping because Qt
        // gives the folder with forward slashes.
        item.data = Json::parse(
            QString::fromUtf8(data).replace(QStringLiteral("$D"), dir_.path()).toStdString());
        const QString found = plugins::_mm_extract_excel_path_from_item(item);
        // Goes back before the comparison, because QCOMPARE returns from the function when it
        // fails and the tests after it would then run in the wrong folder.
        QDir::setCurrent(cwd);
        QCOMPARE(found, QString(path).replace(QStringLiteral("$D"), dir_.path()));
    }

    // The finite scores here fit one sum: 6 for each filled cell, 4 more for each word, 3 less for
    // each number. Three words give 18 + 12 = 30, three numbers 18 - 9 = 9. Blank cells add and
    // cost nothing. A row with a single filled cell gets ROW_SCORE_NONE instead of 10, which is
    // what keeps a title from being taken for the header.
    void header_score_data() {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<long long>("score");
        QTest::newRow("title row") << QStringList{"客户名单", "", ""} << plugins::ROW_SCORE_NONE;
        QTest::newRow("empty row") << QStringList{} << plugins::ROW_SCORE_NONE;
        QTest::newRow("three words") << QStringList{"Name", "Age", "City"} << 30LL;
        QTest::newRow("three numbers") << QStringList{"1", "2", "3"} << 9LL;
        QTest::newRow("two words") << QStringList{"Name", "Age"} << 20LL;
        QTest::newRow("gap in the middle, trailing blanks")
            << QStringList{"a", "", "b", " ", ""} << 20LL;
        // Four filled cells, two counted as words and two as numbers: 24 + 8 - 6 = 26. The LL on
        // the last factor makes the whole sum a long long, the type the column was declared with;
        // Qt Test rejects a value of another type.
        QTest::newRow("dates and signs count as numbers")
            << QStringList{"2024-01-05", "+3.5", "--", "名"} << (6 * 4 + 4 * 2 - 3 * 2LL);
        QTest::newRow("full-width digits are numbers") << QStringList{"１２", "３"} << 6LL;
    }

    void header_score() {
        QFETCH(QStringList, cells);
        QFETCH(long long, score);
        QCOMPARE(plugins::score_row(cells), score);
    }

    // Texts are trimmed before they are compared, so " a " and "a" are one field. Blanks go, and
    // of equal names the first stays in its place, which keeps the order of the sheet.
    void header_cleaning() {
        QCOMPARE(plugins::clean_header_fields({"姓名", "电话", "", "姓名", ""}),
                 (QStringList{"姓名", "电话"}));
        QCOMPARE(plugins::clean_header_fields({" a ", "a", "", "b "}), (QStringList{"a", "b"}));
        QCOMPARE(plugins::clean_header_fields({"", "  "}), QStringList());
    }

    void written_workbook_data() {
        QTest::addColumn<bool>("inline_strings");
        QTest::newRow("shared strings") << false;
        QTest::newRow("inline strings") << true;
    }

    void written_workbook() {
        QFETCH(bool, inline_strings);
        const QString book = inline_strings ? people_inline_ : people_;
        QCOMPARE(plugins::_mm_excel_sheetnames(book), (QStringList{"说明", "名单", "数字"}));
        const QStringList fields{"姓名", "电话", "金额", "日期", "公式"};

        // The title row loses to the header row below it.
        const auto guess = plugins::_mm_guess_header_row(book, QStringLiteral("名单"), 30);
        // Rows count from 1 here, as in Excel: the title is row 1 and the header row 2.
        QCOMPARE(guess.row, 2);
        QCOMPARE(guess.fields, fields);
        QCOMPARE(plugins::_mm_read_excel_headers(book, QStringLiteral("名单"), 2), fields);
        QCOMPARE(plugins::_mm_read_excel_headers(book, QStringLiteral("名单"), 1),
                 QStringList{"2024 年客户名单"});

        // Numbers lose to words.
        QCOMPARE(plugins::_mm_guess_header_row(book, QStringLiteral("数字")).row, 2);
        // No sheet name, or one the workbook lacks: the first sheet (one filled cell: row 1).
        const auto first = plugins::_mm_guess_header_row(book, QStringLiteral("不存在"));
        QCOMPARE(first.row, 1);
        QCOMPARE(first.fields, QStringList{"本文件供邮件合并使用"});

        // The fields are cleaned while the rows keep their blank columns: five fields stand
        // against eight values. The amount is field 2 but value 5, so an index into one list must
        // not be used on the other.
        const auto preview =
            plugins::_mm_read_excel_preview(book, QStringLiteral("名单"), 2, 5, 30);
        QCOMPARE(preview.fields, fields);
        QCOMPARE(preview.data_rows, 3LL);
        QCOMPARE(preview.rows.size(), 3);
        // The phone number is a whole number, the amount a fraction, the date a date, and the
        // formula's cached result stands where the formula is.
        QCOMPARE(preview.rows[0], (QStringList{"张三", "13800000000", "", "", "", "12.5",
                                               "2024-01-05 13:30:00", "25"}));
        QCOMPARE(preview.rows[2].value(6), QStringLiteral("2024-01-07 13:30:00"));
        QCOMPARE(preview.rows[2].value(7), QStringLiteral("75"));

        // The limit of 2 cuts the rows returned but not data_rows, which still counts the three
        // below the header. The limit of 5 columns leaves the name, the phone number and three
        // blanks, and the trailing blanks are dropped, hence two values.
        const auto two = plugins::_mm_read_excel_preview(book, QStringLiteral("名单"), 2, 2, 5);
        QCOMPARE(two.rows.size(), 2);
        // At most max_cols values: the amount, date and formula in columns 6 to 8 are cut.
        QCOMPARE(two.rows[0], (QStringList{"张三", "13800000000"}));
        QCOMPARE(two.data_rows, 3LL);
        // Zero asks for the default five rows; a negative count for none.
        QCOMPARE(
            plugins::_mm_read_excel_preview(book, QStringLiteral("名单"), 2, 0, 30).rows.size(), 3);
        QCOMPARE(
            plugins::_mm_read_excel_preview(book, QStringLiteral("名单"), 2, -1, 30).rows.size(),
            0);
    }

    // Each table row is a fragment of raw sheet XML with the parts it depends on. Only row 2 is
    // compared, so a fragment has to put its cells there, by reference or by position.
    void stored_values_data() {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QByteArray>("shared");
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QByteArray>("workbook_pr");
        QTest::addColumn<QString>("texts");  // row 2, joined by "|"
        // A cell's s attribute is a zero-based position in cellXfs, not a format number: 1 is the
        // custom date, 2 the elapsed time, 3 the quoted "day ", 4 and 5 the built-in formats 14
        // and 20. The xf in cellStyleXfs stands before them as a trap: counting it too would shift
        // each position by one and turn the plain style 0 into a date.
        const QByteArray date_styles =
            "<numFmts><numFmt numFmtId=\"164\" "
            "formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
            "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
            "<numFmt numFmtId=\"166\" formatCode=\"&quot;day &quot;0.00\"/></numFmts>"
            "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
            "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf "
            "numFmtId=\"166\"/>"
            "<xf numFmtId=\"14\"/><xf numFmtId=\"20\"/></cellXfs>";
        QTest::newRow("truth values, errors, formula texts")
            << QByteArray(
                   "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>0</v></c>"
                   "<c r=\"C2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                   "<c r=\"D2\" t=\"str\"><f>A1&amp;\"x\"</f><v>合计x</v></c></row>")
            << QByteArray() << QByteArray() << QByteArray() << "True|False|#DIV/0!|合计x";
        // The formula's own text must not appear in place of the missing result. The empty first
        // cell still keeps its column, so B2 comes after the bar.
        QTest::newRow("formula without a cached result is empty")
            << QByteArray(
                   "<row r=\"2\"><c r=\"A2\"><f>SUM(B1:B9)</f></c><c r=\"B2\"><v>3</v></c></row>")
            << QByteArray() << QByteArray() << QByteArray() << "|3";
        // Index 1 joins its two runs and leaves out the phonetic reading in rPh; the blank kept by
        // xml:space is then trimmed as cell text. B2 is absent and gives an empty place. Index 99
        // lies beyond the table of two strings and gives an empty text instead of failing the row.
        QTest::newRow("rich and phonetic shared strings")
            << QByteArray(
                   "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"C2\" t=\"s\"><v>0</v></c>"
                   "<c r=\"D2\" t=\"s\"><v>99</v></c></row>")
            << QByteArray(
                   "<si><t>甲</t></si><si><r><t>东</t></r><r><rPr><b/></rPr><t "
                   "xml:space=\"preserve\">京 </t></r>"
                   "<rPh sb=\"0\" eb=\"1\"><t>トウ</t></rPh></si>")
            << QByteArray() << QByteArray() << "东京||甲|";
        QTest::newRow("inline rich string")
            << QByteArray(
                   "<row r=\"2\"><c r=\"B2\" "
                   "t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c></row>")
            << QByteArray() << QByteArray() << QByteArray() << "|ab";
        // Day 45296 is 2024-01-05 and .75 of a day is 18:00. The 0.5 has no day part and shows as
        // a time alone, while 1.25 has day 1, which is 1900-01-01. D2 stays a number although its
        // format contains the letters d and y, because they are quoted text there.
        QTest::newRow("dates by built-in and custom formats")
            << QByteArray(
                   "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45296</v></c><c r=\"B2\" "
                   "s=\"4\"><v>45296.75</v></c>"
                   "<c r=\"C2\" s=\"5\"><v>0.5</v></c><c r=\"D2\" s=\"3\"><v>45296</v></c>"
                   "<c r=\"E2\" s=\"0\"><v>45296</v></c><c r=\"F2\" s=\"2\"><v>1.25</v></c></row>")
            << QByteArray() << date_styles << QByteArray()
            << "2024-01-05 00:00:00|2024-01-05 18:00:00|12:00:00|45296|45296|1900-01-01 06:00:00";
        // In this system day 0 is 1904-01-01, so the value 1 is the day after. The same value with
        // the usual system would land in 1900.
        QTest::newRow("1904 date system")
            << QByteArray("<row r=\"2\"><c r=\"A2\" s=\"1\"><v>1</v></c></row>") << QByteArray()
            << date_styles << QByteArray("<workbookPr date1904=\"1\"/>") << "1904-01-02 00:00:00";
        // The date stands in the cell as ISO text, so it is recognised by its type t="d" with no
        // style at all.
        QTest::newRow("ISO date cell")
            << QByteArray("<row r=\"2\"><c r=\"A2\" t=\"d\"><v>2024-02-29T08:15:00</v></c></row>")
            << QByteArray() << QByteArray() << QByteArray() << "2024-02-29 08:15:00";
        // Without r attributes the positions are counted: the second row element is row 2, its
        // cells are A and B. The 2.50 comes out as 2.5 because the value goes through a number and
        // is not copied as text.
        QTest::newRow("rows and cells without references")
            << QByteArray(
                   "<row><c "
                   "t=\"inlineStr\"><is><t>h</t></is></c></row><row><c><v>1</v></c><c><v>2.50</v></"
                   "c></row>")
            << QByteArray() << QByteArray() << QByteArray() << "1|2.5";
        // The prefix is bound on the row itself, so elements have to be recognised by their name
        // without it; comparing the full tag with "row" or "c" would find nothing.
        QTest::newRow("prefixed elements")
            << QByteArray(
                   "<x:row xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "r=\"2\">"
                   "<x:c r=\"B2\" t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c></x:row>")
            << QByteArray() << QByteArray() << QByteArray() << "|p";
        // The last column of a sheet is XFD, number 16384, while ZZZZ would be number 475254.
        // Dropping the cell keeps the list of texts from being padded out to that length, and the
        // rest of the row is still read.
        QTest::newRow("column beyond the sheet's width is left out")
            << QByteArray("<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"ZZZZ2\"><v>2</v></c></row>")
            << QByteArray() << QByteArray() << QByteArray() << "1";
    }

    void stored_values() {
        QFETCH(QByteArray, rows);
        QFETCH(QByteArray, shared);
        QFETCH(QByteArray, styles);
        QFETCH(QByteArray, workbook_pr);
        QFETCH(QString, texts);
        const QString book = path(QStringLiteral("values.xlsx"));
        // The sheet keeps the default dimension A1:C3 while some fragments fill cells up to F2.
        // The comparison therefore also shows that the declared range does not cut off cells that
        // are really there.
        QVERIFY(workbooks::write_minimal(book, sheet(rows), shared, styles, workbook_pr));
        QCOMPARE(row_texts(book, 2), texts);
    }

    // Reading the header row stops after it: what follows is never read, so a sheet whose
    // later rows are damaged (or huge) still gives its header at once.
    void reading_stops_after_the_rows_asked_for() {
        const QString book = path(QStringLiteral("tail.xlsx"));
        QByteArray xml = sheet(
            "<row r=\"1\"><c t=\"inlineStr\"><is><t>甲</t></is></c>"
            "<c t=\"inlineStr\"><is><t>乙</t></is></c></row>"
            "<row r=\"2\"><c><v>1</v></c></row>",
            "A1:B1048576");
        // Takes the closing tags off again so that the text added next continues the row list. The
        // length comes from the same literal that sheet() ends with, so the two must be changed
        // together.
        xml.chop(QByteArray("</sheetData></worksheet>").size());
        // Row 3 is still sound and the broken markup begins in row 4. A reader that runs one row
        // past the header and single data row would get by, one that goes on to the end would not.
        xml += "<row r=\"3\"><c><v>2</v></c></row><row r=\"4\"><c <<< damaged";
        QVERIFY(workbooks::write_minimal(book, xml));
        QCOMPARE(plugins::_mm_read_excel_headers(book), (QStringList{"甲", "乙"}));
        const auto one = plugins::_mm_read_excel_preview(book, QString(), 1, 1, 30);
        // The declared last row 1048576 less the header row 1. Counting instead would have to pass
        // the damage in row 4.
        QCOMPARE(one.data_rows, 1048575LL);  // as declared, nothing counted
        QCOMPARE(one.rows, QList<QStringList>{QStringList{"1"}});
        // Asking for the damaged rows: the whole reading fails, and says so by being empty.
        const auto five = plugins::_mm_read_excel_preview(book, QString(), 1, 5, 30);
        // The header survives although the data rows are lost: a failure further down must not
        // take away the fields already obtained.
        QCOMPARE(five.fields, (QStringList{"甲", "乙"}));
        QVERIFY(five.rows.isEmpty());
        QCOMPARE(five.data_rows, 0LL);
    }

    void header_row_beyond_the_sheet() {
        const std::string book = people_.toStdString();
        QCOMPARE(plugins::_mm_read_excel_headers(people_, QStringLiteral("名单"), 50),
                 QStringList());
        // Excel through COM reads what the reader does not have.
        auto& fake = platform::fake::state();
        // Up to here COM was off, as init leaves it, which is why the same request gave nothing
        // above.
        fake.com = true;
        // Answers are planted by workbook path, then sheet name and row. The blank and the
        // repeated name are there to show that Excel's row passes through the same cleaning as a
        // row from the readers.
        fake.excel_rows[book][{"名单", 50}] = {"远处", "", "远处", "字段"};
        QCOMPARE(plugins::_mm_read_excel_headers(people_, QStringLiteral("名单"), 50),
                 (QStringList{"远处", "字段"}));
        QCOMPARE(fake.excel_row_reads, 1);
        // A row the reader has never goes to Excel.
        QCOMPARE(plugins::_mm_read_excel_headers(people_, QStringLiteral("名单"), 2).size(), 5);
        QCOMPARE(fake.excel_row_reads, 1);
        // A guess scans with the readers only, so the far row is never a candidate.
        QCOMPARE(plugins::_mm_guess_header_row(people_, QStringLiteral("名单")).row, 2);
    }

    void xls_workbooks() {
        const QString list = FIXTURES + QStringLiteral("/名单.xls");
        QCOMPARE(plugins::_mm_excel_sheetnames(list), QStringList{"名单"});
        const auto guess = plugins::_mm_guess_header_row(list);
        QCOMPARE(guess.row, 2);
        QCOMPARE(guess.fields, (QStringList{"姓名", "12.0", "城市"}));  // every number is floating
        const auto preview = plugins::_mm_read_excel_preview(list, QStringLiteral("名单"), 2);
        QCOMPARE(preview.data_rows, 2LL);
        QCOMPARE(preview.rows,
                 (QList<QStringList>{{"张三", "3.5", "北京"}, {"李四", "40.0", "上海"}}));
        // A sheet name the workbook lacks falls back to the first sheet here as well, so row 1
        // gives its title. Row 9 below lies past the data, and with COM off nothing else can
        // answer.
        QCOMPARE(plugins::_mm_read_excel_headers(list, QStringLiteral("没有"), 1),
                 QStringList{"客户名单"});
        QCOMPARE(plugins::_mm_read_excel_headers(list, QString(), 9), QStringList());

        const auto title = plugins::_mm_guess_header_row(FIXTURES + QStringLiteral("/title.xls"));
        QCOMPARE(title.row, 2);
        QCOMPARE(title.fields, (QStringList{"Name", "Age", "City"}));
    }

    // Builds the damaged files from sound ones. It can read people_ because Qt Test runs
    // initTestCase before it asks for a test's data.
    void unreadable_files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray xls = harness::read_all(FIXTURES + QStringLiteral("/名单.xls"));
        const QByteArray xlsx = harness::read_all(people_);
        QVERIFY(!xls.isEmpty() && !xlsx.isEmpty());
        QTest::newRow("empty .xlsx") << "e.xlsx" << QByteArray();
        QTest::newRow("text renamed .xlsx") << "t.xlsx" << QByteArray("姓名,电话\n张三,1\n");
        QTest::newRow("truncated .xlsx") << "tr.xlsx" << xlsx.left(xlsx.size() / 2);
        QTest::newRow("compound file renamed .xlsx (as encrypted ones are)") << "enc.xlsx" << xls;
        // A zip ends in a record of at least 22 bytes that tells where its directory is.
        // Overwriting the last 60 bytes destroys it and the end of the directory, while the
        // entries at the front stay whole.
        QTest::newRow("central directory damaged")
            << "c.xlsm" << xlsx.left(xlsx.size() - 60) + QByteArray(60, 'Z');
        QTest::newRow("empty .xls") << "e.xls" << QByteArray();
        QTest::newRow("zip renamed .xls") << "z.xls" << xlsx;
        QTest::newRow("truncated .xls") << "tr.xls" << xls.left(xls.size() / 2);
        QTest::newRow("noise .xls") << "n.xls" << QByteArray(4096, '\xD0');
    }

    void unreadable_files() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString book = path(name);
        QVERIFY(harness::write_file(book, bytes));
        QCOMPARE(plugins::_mm_excel_sheetnames(book), QStringList());
        QCOMPARE(plugins::_mm_read_excel_headers(book), QStringList());
        const auto guess = plugins::_mm_guess_header_row(book);
        // Row 1 with no fields is the answer for nothing readable, so a caller has to look at the
        // fields to tell it from a real guess of row 1.
        QCOMPARE(guess.row, 1);
        QCOMPARE(guess.fields, QStringList());
        const auto preview = plugins::_mm_read_excel_preview(book);
        QVERIFY(preview.fields.isEmpty() && preview.rows.isEmpty());
        QCOMPARE(preview.data_rows, 0LL);
    }

    // Workbooks made to exhaust the reader, each a few MB on disk: the reading stops with the
    // workbook reported too large, its memory well below what the package inflates to, and
    // Excel is not started for it (COM is there and would answer).
    void hostile_workbooks_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("one inline cell of 64 MiB") << "inline";
        QTest::newRow("one value of 64 MiB") << "value";
        QTest::newRow("one shared string of 64 MiB") << "shared";
        QTest::newRow("a shared string of 100,000 runs") << "runs";
        QTest::newRow("one attribute of 64 MiB") << "attribute";
        QTest::newRow("elements nested 5 million deep") << "nested";
    }

    void hostile_workbooks() {
        QFETCH(QString, kind);
        const QByteArray kib(1024, 'A');
        // Counts repeats of the 1 KiB block, not bytes: 64 * 1024 blocks make 64 MiB.
        const qint64 mib64 = 64 * 1024;
        const QByteArray open_sheet =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData><row r=\"1\">";
        // The sound cell B1 is there to catch a half-done reading: a reader that merely skipped
        // the oversized A1 would return the field "b", whereas the test expects no fields.
        const QByteArray close_sheet =
            "<c r=\"B1\" t=\"inlineStr\"><is><t>b</t></is></c></row></sheetData></worksheet>";
        // A Content is either plain bytes or a head, a block, the number of its repeats and a
        // tail. The second form describes the inflated size without this test having to build it
        // in memory.
        workbooks::Content sheet, shared;
        if (kind == QLatin1String("inline"))
            sheet = {open_sheet + "<c r=\"A1\" t=\"inlineStr\"><is><t>", kib, mib64,
                     "</t></is></c>" + close_sheet};
        if (kind == QLatin1String("value"))
            sheet = {open_sheet + "<c r=\"A1\" t=\"str\"><v>", kib, mib64,
                     "</v></c>" + close_sheet};
        if (kind == QLatin1String("attribute"))
            sheet = {open_sheet + "<c r=\"A1\" x=\"", kib, mib64, "\"><v>1</v></c>" + close_sheet};
        // The opened elements are never closed, so the markup is also broken at its tail. The
        // expected problem is still TooLarge, which means the limit has to act before the parser
        // gets that far.
        if (kind == QLatin1String("nested"))
            sheet = {open_sheet + "<c r=\"A1\"><v>", "<x>", 5000000, "</v></c>" + close_sheet};
        if (kind == QLatin1String("shared") || kind == QLatin1String("runs")) {
            // The cell refers to string 0, so the reader cannot give the header without turning to
            // the oversized entry in the shared strings.
            sheet = open_sheet + "<c r=\"A1\" t=\"s\"><v>0</v></c>" + close_sheet;
            if (kind == QLatin1String("shared"))
                shared = {"<si><t>", kib, mib64, "</t></si>"};
            else
                shared = {"<si>", "<r><t>" + kib.left(250) + "</t></r>", 100000, "</si>"};
        }
        const QString book = path(QStringLiteral("hostile-%1.xlsx").arg(kind));
        QVERIFY(workbooks::write_minimal(book, sheet, shared));
        // Shows that the size on disk gives no warning: the package stays under 8 MiB whatever it
        // inflates to.
        QVERIFY(QFileInfo(book).size() < 8 << 20);
        auto& fake = platform::fake::state();
        fake.com = true;
        // With an answer ready for exactly this request, handing it on to Excel would show twice,
        // in the returned fields and in the read counter.
        fake.excel_rows[book.toStdString()][{"", 1}] = {"Excel", "answered"};

        // Clears the process's recorded peak so that VmHWM covers this reading and not an earlier
        // test. Where that cannot be done the old peak would spoil the figure, so the memory check
        // further down is skipped.
        const bool peak_known = reset_peak_rss();
        const long before = status_kb("VmRSS:");
        plugins::ReadControl control;
        QCOMPARE(plugins::_mm_read_excel_headers(book, QString(), 1, &control), QStringList());
        // Has to follow the reading directly, since anything that allocates in between could raise
        // the peak. Both figures are in kB, so dividing by 1024 gives MiB.
        const long rise_mib = (status_kb("VmHWM:") - before) / 1024;
        QCOMPARE(control.problem(), plugins::ReadProblem::TooLarge);
        QCOMPARE(fake.excel_row_reads, 0);
        if (peak_known)
            qInfo("peak memory rose by %ld MiB", rise_mib);
        if (peak_known)
            QVERIFY2(rise_mib < 48, qPrintable(QStringLiteral("%1 MiB more").arg(rise_mib)));
        // The sheets' names are elsewhere in the package: they are still read.
        QCOMPARE(plugins::_mm_excel_sheetnames(book), QStringList{"表1"});
        // Without a control the reading ends the same way, with nothing.
        QCOMPARE(plugins::_mm_read_excel_headers(book), QStringList());
        QCOMPARE(fake.excel_row_reads, 0);
        const auto guess = plugins::_mm_guess_header_row(book);
        QCOMPARE(guess.fields, QStringList());
        QCOMPARE(fake.excel_row_reads, 0);
    }

    // A reading cancelled from another thread stops within the part's next few kilobytes,
    // however much is left of it, and is not handed on to Excel either; a damaged workbook
    // is reported as unreadable and still goes on to Excel.
    void cancelled_and_unreadable_readings() {
        const QString book = path(QStringLiteral("slow.xlsx"));
        QVERIFY(workbooks::write_slow(book));
        auto& fake = platform::fake::state();
        fake.com = true;
        fake.excel_rows[book.toStdString()][{"", 2}] = {"Excel", "answered"};
        plugins::ReadControl control;
        // Atomic because this thread looks at it while the reader may still be running. The plain
        // list of fields needs no such care: it is looked at only after join.
        std::atomic<bool> ended{false};
        QStringList fields{"<not read>"};
        std::thread reader([&] {
            fields = plugins::_mm_read_excel_headers(book, QString(), 2, &control);
            ended = true;
        });
        // Gives the reading time to get under way, so that the cancel meets it in the middle and
        // not before its start.
        QTest::qWait(100);
        // Noted before the cancel but checked only after join. QVERIFY2 returns on failure, and
        // destroying a std::thread that has not been joined ends the whole program.
        const bool ended_before = ended;
        control.cancel();
        QElapsedTimer stopping;
        stopping.start();
        reader.join();
        const qint64 stop_ms = stopping.elapsed();
        QVERIFY2(!ended_before, "the reading ended before it could be cancelled");
        QCOMPARE(fields, QStringList());
        QCOMPARE(control.problem(), plugins::ReadProblem::Cancelled);
        QCOMPARE(fake.excel_row_reads, 0);
        qInfo("cancelled reading stopped %lld ms after the cancel", stop_ms);

        const QString damaged = path(QStringLiteral("damaged.xlsx"));
        // Starts like a zip entry and goes on as plain text, so the reader fails on it as damaged,
        // not as cancelled or too large.
        QVERIFY(harness::write_file(damaged, QByteArray("PK\x03\x04 not really a zip")));
        fake.excel_rows[damaged.toStdString()][{"", 1}] = {"Excel", "answered"};
        plugins::ReadControl other;
        QCOMPARE(plugins::_mm_read_excel_headers(damaged, QString(), 1, &other),
                 (QStringList{"Excel", "answered"}));
        // The control reports what stopped the reader, even though Excel then supplied the fields:
        // a problem here does not mean an empty result.
        QCOMPARE(other.problem(), plugins::ReadProblem::Unreadable);
    }

    // The helper is found beside the executable (a program folder, the build), else where a
    // system install keeps it.
    void xls_helper_location() {
        // A folder of its own, because the steps below depend on which of the two places holds a
        // helper and so must start with neither.
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("usr/bin"));
        const QString libexec = root.filePath(QStringLiteral("usr/libexec/lyclip"));
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(libexec));
#ifdef Q_OS_WIN
        const QString name = QStringLiteral("lyclip-xls.exe");
#else
        const QString name = QStringLiteral("lyclip-xls");
#endif
        // Neither there: named beside the executable (and reported missing when used).
        QCOMPARE(plugins::xls_helper_path_for(bin), bin + QLatin1Char('/') + name);
        QVERIFY(harness::write_file(libexec + QLatin1Char('/') + name, "helper"));
        QCOMPARE(plugins::xls_helper_path_for(bin), libexec + QLatin1Char('/') + name);
        // With a helper in both places the one beside the executable wins, so a program folder or
        // a build uses its own and not an installed one.
        QVERIFY(harness::write_file(bin + QLatin1Char('/') + name, "helper"));
        QCOMPARE(plugins::xls_helper_path_for(bin), bin + QLatin1Char('/') + name);
    }

    // .xls files are read by the helper program, in a process of its own: its answers, its
    // refusals, and a file on which FreeXL reads past its buffers (found by fuzzing), which
    // cannot harm the program (under AddressSanitizer the helper stops at the fault; the
    // assistant then has nothing to show).
    void xls_through_the_helper() {
        const QString helper = plugins::xls_helper_path();
        QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper));
        // Gives the helper's exit code, -1 if it crashed, and -2 if it did not start or took
        // longer than a minute. The negative values stay apart from the codes 0, 1 and 2 checked
        // below. A hanging helper is killed and waited for before its QProcess goes out of scope.
        const auto run = [&](const QStringList& args, QByteArray* out = nullptr) {
            QProcess p;
            p.start(helper, args);
            if (!p.waitForFinished(60000)) {
                p.kill();
                p.waitForFinished(10000);
                return -2;
            }
            if (out)
                *out = p.readAllStandardOutput();
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        const QString list = FIXTURES + QStringLiteral("/名单.xls");
        QByteArray out;
        QCOMPARE(run({QStringLiteral("names"), list}, &out), 0);
        QCOMPARE(out, QByteArray("{\"sheets\":[\"名单\"]}\n"));
        QCOMPARE(run({QStringLiteral("rows"), list, QStringLiteral("0"), QStringLiteral("1"),
                      QStringLiteral("1"), QStringLiteral("2")},
                     &out),
                 0);
        QVERIFY2(out.startsWith("{\"sheets\":[\"名单\"],\"row_count\":"), out.constData());
        // The exit codes tell two refusals apart: 1 for a workbook that cannot be read, 2 for
        // arguments that make no sense, such as a sheet index of "x" or an unknown command.
        QCOMPARE(run({QStringLiteral("names"), path(QStringLiteral("none.xls"))}), 1);
        QCOMPARE(run({QStringLiteral("rows"), list, QStringLiteral("x"), QStringLiteral("0"),
                      QStringLiteral("1"), QStringLiteral("0")}),
                 2);
        QCOMPARE(run({QStringLiteral("list")}), 2);

        // Rows far down come in windows of their own.
        auto wb = plugins::XlsWorkbook::open(list);
        QVERIFY(wb);
        QVERIFY(wb->row_count(0).value_or(0) > 1);
        // Asks past the first window of a short sheet, where there is no row. Asking for row 1
        // afterwards shows that the detour did not lose the rows at the top.
        QVERIFY(!wb->row(0, plugins::XlsWorkbook::WINDOW_ROWS + 5));
        QVERIFY(wb->row(0, 1));
        QVERIFY(!plugins::XlsWorkbook::open(list, true)->row(0, 0));

        const QString fault = QStringLiteral(LYCLIP_FUZZ_REGRESSIONS) +
                              QStringLiteral("/fuzz_xls/freexl-iconv-overread");
        const QString bad = path(QStringLiteral("overread.xls"));
        // The copy gives the sample the .xls ending and keeps the original out of the readers'
        // hands.
        QVERIFY(QFile::copy(fault, bad));
        const QStringList sheets = plugins::_mm_excel_sheetnames(bad);
        (void)plugins::_mm_read_excel_preview(bad, sheets.value(0));
        (void)plugins::_mm_guess_header_row(bad, sheets.value(0));
        // Still here: what the program shows is what the helper said, or nothing.
        QByteArray said;
        // Whether the helper survives this file depends on how it was built, so both outcomes are
        // accepted. What is required is agreement: a failed helper means no sheet names, an
        // answering one means exactly the names it gave.
        if (run({QStringLiteral("names"), bad}, &said) != 0) {
            QCOMPARE(sheets, QStringList());
        } else {
            const auto answer = QJsonDocument::fromJson(said).object();
            QStringList names;
            for (const auto& n : answer.value(QStringLiteral("sheets")).toArray())
                names << n.toString();
            QCOMPARE(sheets, names);
        }
    }

    // The package is a sound zip, so the refusal has to come from the absent workbook part;
    // opening must fail outright instead of giving a workbook without sheets.
    void package_without_a_workbook() {
        const QString book = path(QStringLiteral("nowb.xlsx"));
        QVERIFY(workbooks::write_package(book, {{"readme.txt", "not a workbook"}}));
        QVERIFY(!plugins::XlsxWorkbook::open(book));
        QCOMPARE(plugins::_mm_excel_sheetnames(book), QStringList());
    }

    void without_readers_and_com() {
        // Switches off both readers while the file itself stays good, so the empty results below
        // come from the override alone. init takes it back before the next test.
        plugins::set_excel_libs_override(plugins::ExcelLibs{false, false});
        QCOMPARE(plugins::_mm_excel_sheetnames(people_), QStringList());
        QCOMPARE(plugins::_mm_read_excel_headers(people_, QStringLiteral("名单"), 2),
                 QStringList());
        const auto guess = plugins::_mm_guess_header_row(people_, QStringLiteral("名单"));
        QCOMPARE(guess.row, 1);
        QVERIFY(guess.fields.isEmpty());
        QVERIFY(
            plugins::_mm_read_excel_preview(people_, QStringLiteral("名单"), 2).fields.isEmpty());
        QCOMPARE(plugins::_mm_excel_sheetnames(path(QStringLiteral("missing.xlsx"))),
                 QStringList());

        // With COM, Excel answers for the missing readers (names and headers, never data rows).
        auto& fake = platform::fake::state();
        fake.com = true;
        fake.excel_sheets[people_.toStdString()] = {"甲表", "乙表"};
        // Planted for row 1 because the calls below name no header row and so use the default.
        fake.excel_rows[people_.toStdString()][{"乙表", 1}] = {"列一", "列二"};
        QCOMPARE(plugins::_mm_excel_sheetnames(people_), (QStringList{"甲表", "乙表"}));
        QCOMPARE(plugins::_mm_read_excel_headers(people_, QStringLiteral("乙表")),
                 (QStringList{"列一", "列二"}));
        const auto preview = plugins::_mm_read_excel_preview(people_, QStringLiteral("乙表"));
        QCOMPARE(preview.fields, (QStringList{"列一", "列二"}));
        QVERIFY(preview.rows.isEmpty());
        QCOMPARE(plugins::_mm_get_excel_libs().xlsx, false);
    }

  private:
    // Does the same as path(), under a name path_in_record can still call: the local QString path
    // fetched there hides the method.
    QString path_in_dir(const QString& name) const {
        return dir_.filePath(name);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed, while QProcess and qWait still
// have the application object they rely on. The .moc include after it is required because a class
// with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestExcelSource)
#include "tst_excel_source.moc"
