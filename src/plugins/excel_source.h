// A workbook as the mail-merge assistant's data source: its sheets, the header fields of a
// row, a guess of the header row and a few data rows. Each reading tries the .xlsx reader,
// the .xls reader, then Excel through COM automation where the system has it; none of them
// raises: a reading that cannot be done gives its empty result. Each takes an optional
// control through which another thread can cancel it and which tells why a reading gave
// nothing; a reading cancelled or found too large is not handed on to Excel.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "plugins/workbook_reading.h"

namespace plugins {

struct ExcelLibs {
    bool xlsx = false;  // .xlsx/.xlsm reader (libzip)
    bool xls = false;   // .xls reader (FreeXL)
};

// A workbook's format, by its file name's suffix (.xlsx/.xlsm, .xls, anything else).
enum class WorkbookFormat { Xlsx, Xls, Other };
WorkbookFormat workbook_format(const QString& path);

// The readers this build has; checked once per process.
ExcelLibs _mm_get_excel_libs();
// Tests: pretend a reader is missing (std::nullopt returns to what the build has).
void set_excel_libs_override(std::optional<ExcelLibs> libs);

QStringList _mm_excel_sheetnames(const QString& path, ReadControl* control = nullptr);
QStringList _mm_read_excel_headers(const QString& path, const QString& sheet_name = QString(),
                                   long long header_row = 1, ReadControl* control = nullptr);

struct HeaderGuess {
    int row = 1;
    QStringList fields;
};
HeaderGuess _mm_guess_header_row(const QString& path, const QString& sheet_name = QString(),
                                 long long max_scan = 30, ReadControl* control = nullptr);

struct ExcelPreview {
    QStringList fields;
    QList<QStringList> rows;
    long long data_rows = 0;  // rows below the header up to the declared last row
};
ExcelPreview _mm_read_excel_preview(const QString& path, const QString& sheet_name = QString(),
                                    long long header_row = 1, long long max_rows = 5,
                                    long long max_cols = 30, ReadControl* control = nullptr);

}  // namespace plugins
