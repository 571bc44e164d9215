/*
 * Wraps a FreeXL handle and copies sheet names and cell values out of it into Qt types. open
 * collects the names once, and their positions serve as the sheet numbers for everything later.
 * FreeXL's size and cell calls work on the handle's active sheet, so row_count and row both go
 * through select first; although const, they change that shared state.
 */
#include "plugins/xls_freexl.h"

#include <QFile>

#include <freexl.h>

namespace plugins {

std::unique_ptr<FreeXlBook> FreeXlBook::open(const QString& path, bool names_only) {
    const QByteArray name = QFile::encodeName(path);
    const void* handle = nullptr;
    const int rc = names_only ? freexl_open_info(name.constData(), &handle)
                              : freexl_open(name.constData(), &handle);
    std::unique_ptr<FreeXlBook> wb(new FreeXlBook);
    wb->handle_ = handle;  // closed by the destructor, also after a failed open
    if (rc != FREEXL_OK)
        return nullptr;
    unsigned info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK ||
        info == FREEXL_BIFF_OBFUSCATED)
        return nullptr;
    unsigned count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return nullptr;
    // FreeXL takes the sheet index as an unsigned short; the bound keeps the cast below from
    // wrapping.
    for (unsigned i = 0; i < count && i < 65535; ++i) {
        const char* sheet = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &sheet) != FREEXL_OK)
            return nullptr;
        // A missing name is kept as an empty entry, so that later names don't shift away from
        // their sheet numbers.
        wb->names_ << QString::fromUtf8(sheet ? sheet : "");
    }
    return wb;
}

FreeXlBook::~FreeXlBook() {
    if (handle_)
        freexl_close(handle_);
}

std::optional<FreeXlBook::Size> FreeXlBook::select(int sheet) const {
    if (sheet < 0 || sheet >= names_.size() ||
        freexl_select_active_worksheet(handle_, static_cast<unsigned short>(sheet)) != FREEXL_OK)
        return std::nullopt;
    Size size;
    if (freexl_worksheet_dimensions(handle_, &size.rows, &size.cols) != FREEXL_OK)
        return std::nullopt;
    return size;
}

std::optional<unsigned> FreeXlBook::row_count(int sheet) const {
    const auto size = select(sheet);
    return size ? std::optional<unsigned>(size->rows) : std::nullopt;
}

std::optional<CellRow> FreeXlBook::row(int sheet, unsigned index, int max_cols) const {
    const auto size = select(sheet);
    if (!size || index >= size->rows)
        return std::nullopt;
    const unsigned short cols = size->cols;
    // The minimum is taken as int before narrowing: with 10 columns, a limit of 3 gives 3, a limit
    // of 70000 gives 10, and 0 or a negative limit gives all 10.
    const unsigned short width =
        max_cols > 0 ? static_cast<unsigned short>(std::min<int>(cols, max_cols)) : cols;
    CellRow out(width);
    for (unsigned short c = 0; c < width; ++c) {
        FreeXL_CellValue cell;
        // A cell that cannot be fetched keeps its default value, and the cells after it keep their
        // columns.
        if (freexl_get_cell_value(handle_, index, c, &cell) != FREEXL_OK)
            continue;
        switch (cell.type) {
            case FREEXL_CELL_INT:
                out[c] = static_cast<double>(cell.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                out[c] = cell.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                // Dates and times arrive as text already, so they share the string branch; the
                // QString holds its own copy of FreeXL's buffer.
                out[c] = QString::fromUtf8(cell.value.text_value ? cell.value.text_value : "");
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace plugins
