/*
 * Answers questions about a workbook on disk: its sheets, the fields of a row, the likeliest
 * header row, and a few rows below it. The reading functions share one shape: take the caller's
 * control or a local one, trim and check the path, pick a reader by suffix and build, and open the
 * file afresh. Guessing and previewing both call the header reading, which is where a row can be
 * fetched through Excel instead. The override of the available readers is the one piece of state
 * that can change between calls.
 */
#include "plugins/excel_source.h"

#include <QFileInfo>

#include <climits>
#include <string>
#include <vector>

#include "core/qtext.h"
#include "platform/office.h"
#include "plugins/excel_values.h"
#if LYCLIP_HAVE_LIBZIP
#include "plugins/xlsx_reader.h"
#endif
#if LYCLIP_HAVE_FREEXL
#include "plugins/xls_reader.h"
#endif

namespace plugins {

// The suffix must stand at the very end, so a trailing blank gives Other; the readings below trim
// the path before they ask. ".xls" does not match "a.xlsx", so the order of the tests is free.
WorkbookFormat workbook_format(const QString& path) {
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".xlsm"), Qt::CaseInsensitive))
        return WorkbookFormat::Xlsx;
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return WorkbookFormat::Xls;
    return WorkbookFormat::Other;
}

namespace {

std::optional<ExcelLibs> g_override;

// The path trimmed, or "" when it names nothing on disk.
QString existing(const QString& path) {
    const QString p = core::strip_space(path);
    return !p.isEmpty() && QFileInfo::exists(p) ? p : QString();
}

// Keeps the row at 1 or above and 64 short of INT_MAX, so that row + max_rows in the preview,
// where max_rows is at most 50, cannot overflow an int. A header row of -5 becomes 1.
int header_row_of(long long row) {
    return static_cast<int>(std::min<long long>(std::max<long long>(row, 1), INT_MAX - 64));
}

QStringList from_utf8(const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& s : list)
        out << QString::fromStdString(s);
    return out;
}

}  // namespace

ExcelLibs _mm_get_excel_libs() {
    static const ExcelLibs built{LYCLIP_HAVE_LIBZIP != 0, LYCLIP_HAVE_FREEXL != 0};
    return g_override.value_or(built);
}

void set_excel_libs_override(std::optional<ExcelLibs> libs) {
    g_override = libs;
}

QStringList _mm_excel_sheetnames(const QString& raw_path, ReadControl* control) {
    // Used when the caller gave no control, so that the code below needs no null checks. Nobody
    // else can cancel such a reading, but a workbook found too large still keeps Excel from being
    // started.
    ReadControl own;
    if (!control)
        control = &own;
    const QString path = existing(raw_path);
    if (path.isEmpty())
        return {};
    const ExcelLibs libs = _mm_get_excel_libs();
    const WorkbookFormat format = workbook_format(path);
#if LYCLIP_HAVE_LIBZIP
    // A workbook that opens here settles the answer, even if its list of names is empty. A failed
    // open falls through to Excel.
    if (format == WorkbookFormat::Xlsx && libs.xlsx)
        if (auto wb = XlsxWorkbook::open(path, control))
            return wb->sheet_names();
#endif
#if LYCLIP_HAVE_FREEXL
    if (format == WorkbookFormat::Xls && libs.xls)
        if (auto wb = XlsWorkbook::open(path, true, control))
            return wb->sheet_names();
#endif
    (void)libs;
    (void)format;
    // Excel is not started for a workbook too large for the program's own reader, nor for
    // a cancelled reading.
    if (control->stopped() || !platform::_mm_com_available())
        return {};
    return from_utf8(platform::_mm_excel_com_sheet_names(path.toStdString()));
}

QStringList _mm_read_excel_headers(const QString& raw_path, const QString& sheet_name,
                                   long long header_row, ReadControl* control) {
    ReadControl own;
    if (!control)
        control = &own;
    const QString path = existing(raw_path);
    if (path.isEmpty())
        return {};
    const int row = header_row_of(header_row);
    const ExcelLibs libs = _mm_get_excel_libs();
    const WorkbookFormat format = workbook_format(path);
    QStringList cells;
#if LYCLIP_HAVE_LIBZIP
    // Asks for a single row. If the sheet does not hold it, cells stays empty and the request goes
    // on to Excel; a row that is held but blank gives a list of empty texts, which counts as an
    // answer.
    if (format == WorkbookFormat::Xlsx && libs.xlsx)
        if (auto wb = XlsxWorkbook::open(path, control))
            if (auto rows = wb->read_rows(wb->sheet_index(sheet_name), row, row)) {
                const auto it = rows->rows.find(row);
                if (it != rows->rows.end())
                    cells = cells_to_texts(it->second);
            }
#endif
#if LYCLIP_HAVE_FREEXL
    // The .xls reader counts rows from 0, hence row - 1: header row 1 is its row 0.
    if (cells.isEmpty() && format == WorkbookFormat::Xls && libs.xls)
        if (auto wb = XlsWorkbook::open(path, false, control))
            if (auto values = wb->row(wb->sheet_index(sheet_name), static_cast<unsigned>(row - 1)))
                cells = cells_to_texts(*values);
#endif
    (void)libs;
    (void)format;
    if (cells.isEmpty()) {
        // Excel is not started for a workbook too large for the program's own reader, nor for
        // a cancelled reading.
        if (control->stopped() || !platform::_mm_com_available())
            return {};
        cells = from_utf8(
            platform::_mm_excel_com_row_texts(path.toStdString(), sheet_name.toStdString(), row));
    }
    return clean_header_fields(cells);
}

HeaderGuess _mm_guess_header_row(const QString& raw_path, const QString& sheet_name,
                                 long long max_scan_arg, ReadControl* control) {
    ReadControl own;
    if (!control)
        control = &own;
    const QString path = existing(raw_path);
    if (path.isEmpty())
        return {};
    const int max_scan = clamp_count(max_scan_arg, 30, 5, 20);
    const ExcelLibs libs = _mm_get_excel_libs();
    const WorkbookFormat format = workbook_format(path);
    int best = 1;
    long long best_score = ROW_SCORE_NONE;
    const auto consider = [&](int row, const QStringList& texts) {
        const long long score = score_row(texts);
        // The strict comparison keeps the upper row on a tie: rows 2 and 5 both scoring 30 give
        // row 2. Rows scored ROW_SCORE_NONE cannot beat the starting value, so row 1 stays if
        // nothing scores.
        if (score > best_score) {
            best_score = score;
            best = row;
        }
    };
#if LYCLIP_HAVE_LIBZIP
    if (format == WorkbookFormat::Xlsx && libs.xlsx)
        if (auto wb = XlsxWorkbook::open(path, control))
            if (auto rows = wb->read_rows(wb->sheet_index(sheet_name), 1, max_scan)) {
                // Without a declared last row the scan runs to max_scan; with 8 declared and
                // max_scan at 15 it ends at row 8.
                const int declared = rows->last_row.value_or(0);
                const int end = declared > 0 ? std::min(declared, max_scan) : max_scan;
                for (int r = 1; r <= end; ++r) {
                    const auto it = rows->rows.find(r);
                    consider(r,
                             it == rows->rows.end() ? QStringList() : cells_to_texts(it->second));
                }
            }
#endif
#if LYCLIP_HAVE_FREEXL
    if (format == WorkbookFormat::Xls && libs.xls)
        if (auto wb = XlsWorkbook::open(path, false, control)) {
            const int sheet = wb->sheet_index(sheet_name);
            const unsigned count = wb->row_count(sheet).value_or(0);
            for (unsigned i = 0; i < std::min<unsigned>(count, static_cast<unsigned>(max_scan));
                 ++i)
                if (auto values = wb->row(sheet, i))
                    consider(static_cast<int>(i) + 1, cells_to_texts(*values));
        }
#endif
    (void)libs;
    (void)format;
    (void)consider;
    if (control->stopped())
        return {best, {}};
    // The chosen row is read again because this call cleans the fields and can turn to Excel. If
    // no built-in reader handled the file, nothing was scored and row 1 is what gets read.
    return {best, _mm_read_excel_headers(path, sheet_name, best, control)};
}

ExcelPreview _mm_read_excel_preview(const QString& raw_path, const QString& sheet_name,
                                    long long header_row, long long max_rows_arg,
                                    long long max_cols_arg, ReadControl* control) {
    ReadControl own;
    if (!control)
        control = &own;
    const QString path = existing(raw_path);
    if (path.isEmpty())
        return {};
    const int row = header_row_of(header_row);
    const int max_rows = clamp_count(max_rows_arg, 5, 0, 50);
    const int max_cols = clamp_count(max_cols_arg, 30, 5, 200);
    ExcelPreview out;
    out.fields = _mm_read_excel_headers(path, sheet_name, row, control);
    if (control->stopped())
        return out;
    const ExcelLibs libs = _mm_get_excel_libs();
    const WorkbookFormat format = workbook_format(path);
#if LYCLIP_HAVE_LIBZIP
    // Once a built-in reader answers for the format, this block returns even if the open failed:
    // the preview then has its fields but no rows.
    if (format == WorkbookFormat::Xlsx && libs.xlsx) {
        if (auto wb = XlsxWorkbook::open(path, control))
            if (auto rows =
                    wb->read_rows(wb->sheet_index(sheet_name), row + 1, row + max_rows, max_cols)) {
                // With header row 1, five rows wanted and a last row of 4, rows 2 to 4 are
                // returned and data_rows is 3. A header at or past the last row gives 0.
                const int last = rows->last_row.value_or(0);
                out.data_rows = std::max(0, last - row);
                for (int r = row + 1; r <= std::min(last, row + max_rows); ++r) {
                    const auto it = rows->rows.find(r);
                    out.rows << (it == rows->rows.end() ? QStringList()
                                                        : cells_to_texts(it->second));
                }
            }
        return out;
    }
#endif
#if LYCLIP_HAVE_FREEXL
    if (format == WorkbookFormat::Xls && libs.xls) {
        if (auto wb = XlsWorkbook::open(path, false, control)) {
            const int sheet = wb->sheet_index(sheet_name);
            const long long count = wb->row_count(sheet).value_or(0);
            out.data_rows = std::max<long long>(0, count - row);
            // Indexes count from 0, so the header's row number is the index of the row right under
            // it: row 1 and a count of 4 read indexes 1 to 3.
            for (long long i = row; i < std::min<long long>(count, row + max_rows); ++i)
                if (auto values = wb->row(sheet, static_cast<unsigned>(i), max_cols))
                    out.rows << cells_to_texts(*values);
        }
        return out;
    }
#endif
    (void)libs;
    (void)format;
    (void)max_rows;
    (void)max_cols;
    return out;
}

}  // namespace plugins
