// Workbooks written by the tests: real .xlsx files made with libxlsxwriter, and packages put
// together part by part with libzip for what a writer library never produces.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// A part's content: `head`, then `unit` `repeat` times, then `tail`. The package writer
// makes it as it writes, so that a part far larger than memory (a zip bomb) can be written.
struct Content {
    Content() = default;
    Content(const QByteArray& whole) : head(whole) {}  // NOLINT: a plain part
    Content(const char* whole) : head(whole) {}        // NOLINT: a plain part
    Content(QByteArray h, QByteArray u, qint64 n, QByteArray t)
        : head(std::move(h)), unit(std::move(u)), repeat(n), tail(std::move(t)) {}
    QByteArray head, unit;
    qint64 repeat = 0;
    QByteArray tail;

    bool empty() const { return size() == 0; }
    qint64 size() const { return head.size() + unit.size() * repeat + tail.size(); }
    // Copies up to `max` bytes from `at` into `out`; the number copied.
    qint64 read(qint64 at, char* out, qint64 max) const {
        qint64 done = 0;
        while (done < max && at < size()) {
            const QByteArray* piece = &tail;
            qint64 offset = at - head.size() - unit.size() * repeat;
            if (at < head.size()) {
                piece = &head;
                offset = at;
            } else if (at < head.size() + unit.size() * repeat) {
                piece = &unit;
                offset = (at - head.size()) % unit.size();
            }
            const qint64 n = std::min(max - done, piece->size() - offset);
            memcpy(out + done, piece->constData() + offset, static_cast<size_t>(n));
            done += n;
            at += n;
        }
        return done;
    }
};

namespace detail {

struct ContentSource {
    Content content;
    qint64 at = 0;
};

inline zip_int64_t content_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* src = static_cast<ContentSource*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            src->at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const qint64 n =
                src->content.read(src->at, static_cast<char*>(data),
                                  static_cast<qint64>(std::min<zip_uint64_t>(len, 1 << 20)));
            src->at += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(src->content.size());
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            delete src;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

}  // namespace detail

// A zip package of the given parts (name -> content), deflated (quickly for large parts).
inline bool write_package(const QString& path, const std::map<std::string, Content>& parts) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    for (const auto& [name, content] : parts) {
        zip_source_t* src =
            zip_source_function(z, detail::content_source, new detail::ContentSource{content});
        const zip_int64_t index = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        if (content.size() > (1 << 20))
            zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    return zip_close(z) == 0;
}

// A minimal workbook package with one sheet "表1" whose worksheet part is `sheet_xml`, and
// optionally a shared-string table, a style sheet and workbook properties.
inline bool write_minimal(const QString& path, const Content& sheet_xml,
                          const Content& shared_strings = {}, const QByteArray& styles = {},
                          const QByteArray& workbook_pr = {}) {
    const QByteArray ns =
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::map<std::string, Content> parts;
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
    if (!shared_strings.empty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"" + rel +
                "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        Content sst = shared_strings;
        sst.head.prepend("<sst " + ns + ">");
        sst.tail.append("</sst>");
        parts["xl/sharedStrings.xml"] = sst;
    }
    if (!styles.isEmpty()) {
        rels += "<Relationship Id=\"rId3\" Type=\"" + rel + "styles\" Target=\"/xl/styles.xml\"/>";
        parts["xl/styles.xml"] = "<styleSheet " + ns + ">" + styles + "</styleSheet>";
    }
    parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    parts["xl/worksheets/sheet1.xml"] = sheet_xml;
    return write_package(path, parts);
}

// A workbook slow to read: row 1 of its sheet "表1" is one cell past the last column written
// 12 million times (256 MiB inflated, a few MB on disk), so that a reader goes through all
// of it before it finds row 2, which holds the texts a and b.
inline bool write_slow(const QString& path) {
    return write_minimal(
        path, {"<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
               "<sheetData><row r=\"1\">",
               "<c r=\"XFE1\"><v>1</v></c>", 12000000,
               "</row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a</t></is></c>"
               "<c r=\"B2\" t=\"inlineStr\"><is><t>b</t></is></c></row></sheetData></worksheet>"});
}

}  // namespace workbooks
