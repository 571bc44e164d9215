// Reading .xls workbooks (BIFF) with FreeXL. Every number comes back as a floating value
// (12 reads 12.0); dates and times as FreeXL formats them ("YYYY-MM-DD HH:MM:SS"). A damaged,
// password-protected or foreign file opens as nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "plugins/excel_values.h"

namespace plugins {

class XlsWorkbook {
public:
    // `names_only` reads just what naming the sheets needs (no cell can be read then).
    static std::unique_ptr<XlsWorkbook> open(const QString& path, bool names_only = false);
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook&) = delete;
    XlsWorkbook& operator=(const XlsWorkbook&) = delete;

    QStringList sheet_names() const;
    // The sheet called `name` when there is one, else the first sheet (-1 without sheets).
    int sheet_index(const QString& name) const;
    // The sheet's number of rows, or std::nullopt when it cannot be selected.
    std::optional<unsigned> row_count(int sheet) const;
    // Row `index` (0-based) with at most `max_cols` values (0: all of its width).
    std::optional<CellRow> row(int sheet, unsigned index, int max_cols = 0) const;

private:
    XlsWorkbook() = default;
    const void* handle_ = nullptr;
    QStringList names_;
};

}  // namespace plugins
