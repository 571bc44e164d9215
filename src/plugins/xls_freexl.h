// Reading .xls workbooks (BIFF) with FreeXL, in the process that calls it. Only the helper
// program lyclip-xls does: FreeXL is not safe on damaged files (it can read past its
// buffers), so the assistant reads .xls files through that helper (xls_reader.h).
// Every number comes back as a floating value (12 reads 12.0); dates and times as FreeXL
// formats them ("YYYY-MM-DD HH:MM:SS"). A damaged, password-protected or foreign file opens
// as nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "plugins/excel_values.h"

namespace plugins {

class FreeXlBook {
  public:
    // `names_only` reads just what naming the sheets needs (no cell can be read then).
    static std::unique_ptr<FreeXlBook> open(const QString& path, bool names_only = false);
    ~FreeXlBook();
    FreeXlBook(const FreeXlBook&) = delete;
    FreeXlBook& operator=(const FreeXlBook&) = delete;

    QStringList sheet_names() const { return names_; }
    // The sheet's number of rows, or std::nullopt when it cannot be selected.
    std::optional<unsigned> row_count(int sheet) const;
    // Row `index` (0-based) with at most `max_cols` values (0: all of its width).
    std::optional<CellRow> row(int sheet, unsigned index, int max_cols = 0) const;

  private:
    struct Size {
        unsigned rows = 0;
        unsigned short cols = 0;
    };
    FreeXlBook() = default;
    // Makes `sheet` the active one; its size, or std::nullopt when it cannot be selected.
    std::optional<Size> select(int sheet) const;

    const void* handle_ = nullptr;
    QStringList names_;
};

}  // namespace plugins
