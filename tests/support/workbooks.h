// Workbooks written by the tests: real .xlsx files made with libxlsxwriter, and packages put
// together part by part with libzip for what a writer library never produces.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <xlsxwriter.h>
#include <zip.h>

namespace workbooks {

// The customer list the mail-merge tests read. Sheets in order:
//   "说明": one filled cell.
//   "名单": row 1 a title; row 2 the header 姓名, 电话, (empty), 姓名, (empty), 金额, 日期,
//           公式; rows 3 to 5 data: a name, a phone number, an amount, a date and time, a
//           formula whose cached result is twice the amount.
//   "数字": row 1 the numbers 1, 2, 3; row 2 the words Name, Age.
// With `inline_strings` the texts are stored inline instead of in the shared-string table.
inline bool write_people(const QString& path, bool inline_strings = false) {
    lxw_workbook_options options{};
    options.constant_memory = inline_strings ? LXW_TRUE : LXW_FALSE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new_opt(file.constData(), &options);
    if (!wb)
        return false;
    lxw_format* when = workbook_add_format(wb);
    format_set_num_format(when, "yyyy-mm-dd hh:mm:ss");

    lxw_worksheet* note = workbook_add_worksheet(wb, "说明");
    worksheet_write_string(note, 0, 0, "本文件供邮件合并使用", nullptr);

    lxw_worksheet* list = workbook_add_worksheet(wb, "名单");
    worksheet_write_string(list, 0, 0, "2024 年客户名单", nullptr);
    const char* header[] = {"姓名", "电话", nullptr, " 姓名 ", nullptr, "金额", "日期", "公式"};
    for (lxw_col_t c = 0; c < 8; ++c)
        if (header[c])
            worksheet_write_string(list, 1, c, header[c], nullptr);
    const char* names[] = {"张三", "李四", "王五"};
    for (lxw_row_t r = 0; r < 3; ++r) {
        worksheet_write_string(list, r + 2, 0, names[r], nullptr);
        worksheet_write_number(list, r + 2, 1, 13800000000.0 + r, nullptr);
        worksheet_write_number(list, r + 2, 5, 12.5 * (r + 1), nullptr);
        lxw_datetime dt{2024, 1, static_cast<int>(5 + r), 13, 30, 0};
        worksheet_write_datetime(list, r + 2, 6, &dt, when);
        const std::string formula = "=F" + std::to_string(r + 3) + "*2";
        worksheet_write_formula_num(list, r + 2, 7, formula.c_str(), nullptr, 25.0 * (r + 1));
    }

    lxw_worksheet* numbers = workbook_add_worksheet(wb, "数字");
    for (lxw_col_t c = 0; c < 3; ++c)
        worksheet_write_number(numbers, 0, c, c + 1, nullptr);
    worksheet_write_string(numbers, 1, 0, "Name", nullptr);
    worksheet_write_string(numbers, 1, 1, "Age", nullptr);
    return workbook_close(wb) == LXW_NO_ERROR;
}

// A workbook of the given sheets (name, rows of cells). A cell that reads whole as a number
// is written as a number, an empty one not at all, anything else as a text.
using Rows = std::vector<std::vector<std::string>>;
inline bool write_sheets(const QString& path,
                         const std::vector<std::pair<std::string, Rows>>& sheets) {
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(file.constData());
    if (!wb)
        return false;
    for (const auto& [name, rows] : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const std::string& cell = rows[r][c];
                if (cell.empty())
                    continue;
                char* end = nullptr;
                const double number = std::strtod(cell.c_str(), &end);
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                if (end && *end == '\0')
                    worksheet_write_number(ws, row, col, number, nullptr);
                else
                    worksheet_write_string(ws, row, col, cell.c_str(), nullptr);
            }
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

// A zip package of the given parts (name -> content).
inline bool write_package(const QString& path, const std::map<std::string, QByteArray>& parts) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    for (const auto& [name, content] : parts) {
        void* copy = malloc(static_cast<size_t>(content.size()) + 1);
        memcpy(copy, content.constData(), static_cast<size_t>(content.size()));
        zip_source_t* src =
            zip_source_buffer(z, copy, static_cast<zip_uint64_t>(content.size()), 1);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// A minimal workbook package with one sheet "表1" whose worksheet part is `sheet_xml`, and
// optionally a shared-string table, a style sheet and workbook properties.
inline bool write_minimal(const QString& path, const QByteArray& sheet_xml,
                          const QByteArray& shared_strings = {}, const QByteArray& styles = {},
                          const QByteArray& workbook_pr = {}) {
    const QByteArray ns =
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::map<std::string, QByteArray> parts;
    parts["_rels/.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        rel +
        "officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    parts["xl/workbook.xml"] =
        "<workbook " + ns + ">" + workbook_pr +
        "<sheets><sheet name=\"表1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    QByteArray rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!shared_strings.isEmpty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"" + rel +
                "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts["xl/sharedStrings.xml"] = "<sst " + ns + ">" + shared_strings + "</sst>";
    }
    if (!styles.isEmpty()) {
        rels += "<Relationship Id=\"rId3\" Type=\"" + rel + "styles\" Target=\"/xl/styles.xml\"/>";
        parts["xl/styles.xml"] = "<styleSheet " + ns + ">" + styles + "</styleSheet>";
    }
    parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    parts["xl/worksheets/sheet1.xml"] = sheet_xml;
    return write_package(path, parts);
}

}  // namespace workbooks
