// Reading .xlsx/.xlsm workbooks without loading them: the package is opened with libzip and
// each part is streamed through QXmlStreamReader, so reading a header row costs the rows
// above it, never the whole sheet. Values are what the file stores: shared and inline
// strings, numbers, truth values, error texts and the cached results of formulas (never the
// formulas); numbers formatted as dates come back as dates. A damaged, encrypted or foreign
// file opens as nothing; a
// reading that passes a bound stops with the workbook reported too large.
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

#include "plugins/excel_values.h"
#include "plugins/workbook_reading.h"

namespace plugins {

class XlsxWorkbook {
  public:
    // The workbook at `path`, or nullptr when it is not a readable .xlsx package. The
    // workbook's readings go through `control` (cancelled there, their problems reported
    // there) when one is given; it must outlive the workbook.
    static std::unique_ptr<XlsxWorkbook> open(const QString& path, ReadControl* control = nullptr);
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    QStringList sheet_names() const;
    // The sheet called `name` when there is one, else the first sheet (-1 without sheets).
    int sheet_index(const QString& name) const;

    struct Rows {
        std::optional<int> last_row;  // the sheet's declared dimension
        std::map<int, CellRow> rows;  // by row number (1-based); rows the file has
    };
    // The declared last row and the rows `first`..`last` (1-based, inclusive), each with at
    // most `max_cols` values (0: all it has). Reading stops after row `last`. std::nullopt
    // when the sheet cannot be read.
    std::optional<Rows> read_rows(int sheet, int first, int last, int max_cols = 0) const;

    // The most a single part may expand to, and the longest run of text or tag between two
    // '<' (a cell holds 32,767 characters at most); a workbook past either is too large.
    static constexpr qint64 MAX_PART_BYTES = 256LL * 1024 * 1024;
    static constexpr qint64 MAX_SPAN_BYTES = 4LL * 1024 * 1024;

  private:
    XlsxWorkbook() = default;
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace plugins
