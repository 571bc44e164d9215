// Reading .xls workbooks (BIFF) for the mail-merge assistant, through the helper program
// lyclip-xls beside the executable, which reads them with FreeXL in a process of its own
// (FreeXL is not safe on damaged files). Every number comes back as a floating value (12
// reads 12.0); dates and times as FreeXL formats them. A damaged, password-protected or
// foreign file, or a helper that fails or is missing, opens as nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "plugins/excel_values.h"
#include "plugins/workbook_reading.h"

namespace plugins {

// Where the helper is looked for: beside the running executable, else in
// <prefix>/libexec/lyclip for an executable installed in <prefix>/bin.
QString xls_helper_path();
// The same for an executable in `program_dir`.
QString xls_helper_path_for(const QString& program_dir);
// Both places, in the order they are tried.
QStringList xls_helper_places_for(const QString& program_dir);

// What keeps the helper from reading any workbook, in the assistant's words: it is in
// none of its places, or it is there and does not run. Empty when it runs.
QString xls_helper_problem();
QString xls_helper_problem_for(const QString& program_dir);

// Tests: look for the helper as if the executable were in `program_dir` (nullopt: the
// real one).
void set_xls_helper_dir_override(std::optional<QString> program_dir);

class XlsWorkbook {
  public:
    // `names_only`: only the sheets' names are needed (no cell can be read then). The
    // workbook's readings go through `control` when one is given (see XlsxWorkbook::open).
    static std::unique_ptr<XlsWorkbook> open(const QString& path, bool names_only = false,
                                             ReadControl* control = nullptr);
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook&) = delete;
    XlsWorkbook& operator=(const XlsWorkbook&) = delete;

    QStringList sheet_names() const;
    // The sheet called `name` when there is one, else the first sheet (-1 without sheets).
    int sheet_index(const QString& name) const;
    // The sheet's number of rows, or std::nullopt when it cannot be read.
    std::optional<unsigned> row_count(int sheet) const;
    // Row `index` (0-based) with at most `max_cols` values (0: all of its width).
    std::optional<CellRow> row(int sheet, unsigned index, int max_cols = 0) const;

    // Rows are read from the helper this many at a time.
    static constexpr unsigned WINDOW_ROWS = 256;

  private:
    XlsWorkbook() = default;
    struct Window {
        int sheet = 0;
        unsigned first = 0;
        int max_cols = 0;
        unsigned row_count = 0;
        std::vector<CellRow> rows;
    };
    const Window* window_for(int sheet, unsigned index, int max_cols) const;

    ReadControl own_control_;
    ReadControl* control_ = &own_control_;
    QString path_;
    QStringList names_;
    bool names_only_ = false;
    mutable bool failed_ = false;
    mutable std::optional<Window> window_;
};

}  // namespace plugins
