// Spreadsheet values and the rules the mail-merge assistant applies to them: a cell as text,
// a workbook path found in a record, how much a row looks like a header row, and a header
// row cleaned into field names. No widgets, no files opened (besides asking whether a found
// path exists).
#pragma once

#include <QString>
#include <QStringList>

#include <variant>

#include "store/history_item.h"

namespace plugins {

// A date or time a workbook stores as a formatted number.
struct CellDate {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    bool time_only = false;  // a time-of-day format on a value below one day
    bool operator==(const CellDate& o) const {
        return year == o.year && month == o.month && day == o.day && hour == o.hour &&
               minute == o.minute && second == o.second && time_only == o.time_only;
    }
};

// What a reader gives for one cell: nothing, an integer, a floating value, a truth value,
// a text or a date.
using CellValue = std::variant<std::monostate, long long, double, bool, QString, CellDate>;
using CellRow = std::vector<CellValue>;

// A cell as text, trimmed: "" for nothing, integers in decimal, floating values in their
// shortest form with ".0" when whole, "True"/"False", dates as "YYYY-MM-DD HH:MM:SS"
// (a time of day as "HH:MM:SS").
QString _mm__cell_to_str(const CellValue& value);
QStringList cells_to_texts(const CellRow& row);

// Whether the path ends in .xls, .xlsx or .xlsm (any case).
bool has_workbook_extension(const QString& path);
// The path's text trimmed, then double quotes, then single quotes taken off both ends.
QString strip_path_quotes(const QString& path);

// The path of an existing workbook that a record names, or "".
QString _mm_extract_excel_path_from_item(const store::HistoryItem& item);

// How much a row (its cell texts) looks like a header row: text cells count 10, number-like
// cells 3; rows with fewer than two filled cells get ROW_SCORE_NONE.
constexpr long long ROW_SCORE_NONE = -1000000000;
long long score_row(const QStringList& texts);

// Header cells as field names: trimmed, empty ones and repeats dropped, column order kept.
QStringList clean_header_fields(const QStringList& cells);

// A number given by a caller as a whole number within [low, high]; `fallback` when it is
// zero or no number.
int clamp_count(long long value, long long fallback, long long low, long long high);

}  // namespace plugins
