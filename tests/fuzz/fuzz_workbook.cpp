// Workbooks picked by the user for the mail-merge assistant: any bytes under the name
// "book" + WORKBOOK_SUFFIX (".xlsx" or ".xls", one target each), read for sheet names, header
// guess, headers and preview.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "plugins/excel_source.h"
#include "plugins/xls_reader.h"

// The application object tells the readers where the program lives (the .xls helper is
// found beside it); the .xls target checks that the helper is there and answers.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    if (QString::fromLatin1(WORKBOOK_SUFFIX) == QLatin1String(".xls") &&
        !QFileInfo(plugins::xls_helper_path()).isExecutable()) {
        std::fprintf(stderr, "the .xls helper is missing: %s\n",
                     qPrintable(plugins::xls_helper_path()));
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QString path = dir.filePath(QStringLiteral("book" WORKBOOK_SUFFIX));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const QStringList sheets = plugins::_mm_excel_sheetnames(path);
    const QString sheet = sheets.isEmpty() ? QString() : sheets.first();
    const auto guess = plugins::_mm_guess_header_row(path, sheet);
    (void)plugins::_mm_read_excel_headers(path, sheet, 1);
    (void)plugins::_mm_read_excel_preview(path, sheet);
    (void)guess;
    QFile::remove(path);
    return 0;
}
