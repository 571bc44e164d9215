// lyclip-xls: reads an .xls workbook with FreeXL for the mail-merge assistant, in a process
// of its own, and prints what it read as one line of JSON. FreeXL can read past its buffers
// on a damaged file; here that ends this process at worst, never the program.
//
//   lyclip-xls names PATH
//       {"sheets": ["Sheet1", ...]}
//   lyclip-xls rows PATH SHEET FIRST COUNT MAX_COLS
//       {"sheets": [...], "row_count": N, "rows": [[cell, ...], ...]}
//       rows FIRST .. FIRST+COUNT-1 (0-based) of sheet SHEET (0-based), each cell null, a
//       number or a text; MAX_COLS 0 for every column.
//
// Exit status 0 with the line, 1 when the workbook cannot be read, 2 for wrong arguments.
#include <QCoreApplication>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "plugins/xls_freexl.h"

namespace {

using Json = nlohmann::ordered_json;

bool number_arg(const char* text, long long min, long long max, long long* out) {
    bool ok = false;
    const long long v = QString::fromLocal8Bit(text).toLongLong(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool names = mode == "names" && argc == 3;
    const bool rows = mode == "rows" && argc == 7;
    if (!names && !rows) {
        std::fprintf(stderr,
                     "usage: lyclip-xls names PATH | rows PATH SHEET FIRST COUNT MAX_COLS\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    long long sheet = 0, first = 0, count = 0, max_cols = 0;
    if (rows &&
        !(number_arg(argv[3], 0, 65535, &sheet) && number_arg(argv[4], 0, 1 << 24, &first) &&
          number_arg(argv[5], 0, 65536, &count) && number_arg(argv[6], 0, 65535, &max_cols))) {
        std::fprintf(stderr, "lyclip-xls: a number is out of range\n");
        return 2;
    }
    const auto book = plugins::FreeXlBook::open(path, names);
    if (!book)
        return 1;
    Json out;
    out["sheets"] = Json::array();
    for (const QString& n : book->sheet_names())
        out["sheets"].push_back(n.toStdString());
    if (rows) {
        const auto total = book->row_count(static_cast<int>(sheet));
        if (!total)
            return 1;
        out["row_count"] = *total;
        out["rows"] = Json::array();
        for (long long i = first; i < first + count && i < static_cast<long long>(*total); ++i) {
            Json cells = Json::array();
            if (const auto row = book->row(static_cast<int>(sheet), static_cast<unsigned>(i),
                                           static_cast<int>(max_cols))) {
                for (const plugins::CellValue& v : *row) {
                    if (const double* d = std::get_if<double>(&v))
                        cells.push_back(*d);
                    else if (const QString* t = std::get_if<QString>(&v))
                        cells.push_back(t->toStdString());
                    else
                        cells.push_back(nullptr);
                }
            }
            out["rows"].push_back(std::move(cells));
        }
    }
    const std::string line = out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
