// Excel and Word through COM automation: reading a workbook that the program's own readers
// cannot, and putting real mail-merge fields into the document open in Word.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/text.h"
#include "platform/office.h"
#include "platform/win/com_dispatch.h"
#include "platform/win/win_text.h"

namespace platform {

using win::ComError;
using win::ComScope;
using win::Dispatch;
using win::NamedArgs;
using win::Variant;

namespace {

constexpr long XL_TO_LEFT = -4159;
constexpr long WD_MAILING_LABELS = 1;  // WdMailMergeMainDocType.wdMailingLabels

// A cell's value as text: nothing as "", numbers in their shortest form, truth values as
// True/False, dates as YYYY-MM-DD HH:MM:SS, anything else as its text; trimmed.
std::string cell_text(const Variant& value) {
    const VARIANT* v = value.get();
    switch (v->vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_ERROR:
            return {};
        case VT_R8:
            return core::shortest_float_text(v->dblVal);
        case VT_R4:
            return core::shortest_float_text(v->fltVal);
        case VT_BOOL:
            return v->boolVal ? "True" : "False";
        case VT_DATE: {
            SYSTEMTIME st{};
            if (!VariantTimeToSystemTime(v->date, &st))
                return {};
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth,
                          st.wDay, st.wHour, st.wMinute, st.wSecond);
            return buf;
        }
        default:
            try {
                return core::strip_space(win::utf8(value.to_text()));
            } catch (const ComError&) {
                return {};
            }
    }
}

// Excel, invisible and quiet, with the workbook open read-only; closes the workbook unsaved
// and quits Excel when it goes.
struct ExcelSession {
    Dispatch excel;
    Dispatch book;

    // Throws ComError; whatever was started by then is still closed by the destructor.
    void open(const std::string& path) {
        excel = Dispatch::create(L"Excel.Application");
        excel.put(L"Visible", false);
        excel.put(L"DisplayAlerts", false);
        book = Dispatch(
            excel.object(L"Workbooks")
                .call(L"Open", {Variant(win::wide(path))}, NamedArgs{{L"ReadOnly", Variant(true)}})
                .dispatch());
    }
    ~ExcelSession() {
        try {
            if (book)
                book.call(L"Close", {Variant(false)});
        } catch (const ComError&) {
        }
        book.reset();
        try {
            if (excel)
                excel.call(L"Quit");
        } catch (const ComError&) {
        }
        excel.reset();
    }
};

// Word, made visible, with its active document and selection.
struct WordSession {
    Dispatch word, document, selection;
    WordSession() {
        word = Dispatch::create(L"Word.Application");
        word.put(L"Visible", true);
        document = word.object(L"ActiveDocument");
        selection = word.object(L"Selection");
    }
    void mark_as_mail_merge() const {
        try {
            document.object(L"MailMerge").put(L"MainDocumentType", Variant(WD_MAILING_LABELS));
        } catch (const ComError&) {
        }
    }
    void add_field(const Variant& range, const std::string& name) const {
        document.object(L"MailMerge")
            .object(L"Fields")
            .call(L"Add", {}, NamedArgs{{L"Range", range}, {L"Name", Variant(win::wide(name))}});
    }
};

std::wstring full_path_folded(const std::wstring& path) {
    wchar_t buf[MAX_PATH * 4];
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(buf)), buf, nullptr);
    std::wstring out = n > 0 && n < std::size(buf) ? std::wstring(buf, n) : path;
    for (auto& c : out)
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    return out;
}

}  // namespace

std::string com_missing_message() {
    return "缺少 COM 自动化组件（ole32/oleaut32）：请修复 Windows 系统组件（运行 sfc /scannow），"
           "并安装 Microsoft Office（Word/Excel）";
}

std::vector<std::string> _mm_excel_com_sheet_names(const std::string& path) {
    if (!_mm_com_available())
        return {};
    ComScope com;
    std::vector<std::string> names;
    try {
        ExcelSession session;
        session.open(path);
        try {
            const Dispatch sheets = session.book.object(L"Sheets");
            const long count = sheets.get(L"Count").to_long();
            for (long i = 1; i <= count; ++i) {
                const Dispatch sheet = sheets.object(L"Item", {Variant(i)});
                try {
                    names.push_back(win::utf8(sheet.get(L"Name").to_text()));
                } catch (const ComError&) {
                }
            }
        } catch (const ComError&) {
            // The names read so far stand.
        }
    } catch (const ComError&) {
        return {};
    }
    return names;
}

std::vector<std::string> _mm_excel_com_row_texts(const std::string& path, const std::string& sheet,
                                                 int row) {
    if (!_mm_com_available())
        return {};
    ComScope com;
    std::vector<std::string> texts;
    try {
        ExcelSession session;
        session.open(path);
        Dispatch ws;
        if (!sheet.empty()) {
            try {
                ws = session.book.object(L"Worksheets", {Variant(win::wide(sheet))});
            } catch (const ComError&) {
            }
        }
        if (!ws)
            ws = session.book.object(L"Worksheets", {Variant(1)});
        long last = 0;
        try {
            const long columns = ws.object(L"Columns").get(L"Count").to_long();
            last = ws.object(L"Cells", {Variant(row), Variant(columns)})
                       .object(L"End", {Variant(XL_TO_LEFT)})
                       .get(L"Column")
                       .to_long();
        } catch (const ComError&) {
            last = 0;
        }
        if (last <= 0) {
            try {
                last = ws.object(L"UsedRange").object(L"Columns").get(L"Count").to_long();
            } catch (const ComError&) {
                last = 0;
            }
        }
        last = std::clamp(last, 0L, 5000L);
        for (long c = 1; c <= last; ++c) {
            try {
                texts.push_back(
                    cell_text(ws.object(L"Cells", {Variant(row), Variant(c)}).get(L"Value")));
            } catch (const ComError&) {
                texts.emplace_back();
            }
        }
    } catch (const ComError&) {
        return {};
    }
    return texts;
}

Result _mm_word_insert_field(const std::string& field_name) {
    if (!_mm_com_available())
        return {false, com_missing_message()};
    const std::string name = core::strip_space(field_name);
    if (name.empty())
        return {false, "字段名为空"};
    ComScope com;
    try {
        const WordSession w;
        w.mark_as_mail_merge();
        w.add_field(w.selection.get(L"Range"), name);
        return {true, {}};
    } catch (const ComError& e) {
        return {false, "插入失败：" + e.text};
    }
}

Result _mm_word_insert_table(const std::vector<std::string>& fields) {
    if (!_mm_com_available())
        return {false, com_missing_message()};
    if (fields.empty())
        return {false, "字段列表为空"};
    ComScope com;
    try {
        const WordSession w;
        w.mark_as_mail_merge();
        const long n = static_cast<long>(fields.size());
        const Dispatch table =
            Dispatch(w.document.object(L"Tables")
                         .call(L"Add", {w.selection.get(L"Range"), Variant(2L), Variant(n)})
                         .dispatch());
        for (long i = 1; i <= n; ++i) {
            try {
                table.object(L"Cell", {Variant(1L), Variant(i)})
                    .object(L"Range")
                    .put(L"Text", Variant(win::wide(fields[static_cast<size_t>(i - 1)])));
            } catch (const ComError&) {
            }
        }
        for (long i = 1; i <= n; ++i) {
            try {
                const Dispatch range =
                    table.object(L"Cell", {Variant(2L), Variant(i)}).object(L"Range");
                range.put(L"Text", Variant(L""));
                w.add_field(Variant(range.raw()), fields[static_cast<size_t>(i - 1)]);
            } catch (const ComError&) {
            }
        }
        return {true, {}};
    } catch (const ComError& e) {
        return {false, "插入表格失败：" + e.text};
    }
}

Result _mm_word_open_template(const std::string& template_path, const std::string& workbook_path) {
    if (!_mm_com_available())
        return {false, com_missing_message()};
    ComScope com;
    try {
        const Dispatch word = Dispatch::create(L"Word.Application");
        word.put(L"Visible", true);
        const std::wstring wanted = full_path_folded(win::wide(template_path));
        Dispatch document;
        try {
            const Dispatch documents = word.object(L"Documents");
            const long count = documents.get(L"Count").to_long();
            for (long i = 1; i <= count && !document; ++i) {
                const Dispatch d = documents.object(L"Item", {Variant(i)});
                if (full_path_folded(d.get(L"FullName").to_text()) == wanted)
                    document = d;
            }
        } catch (const ComError&) {
        }
        if (!document)
            document =
                Dispatch(word.object(L"Documents")
                             .call(L"Open", {},
                                   NamedArgs{{L"FileName", Variant(win::wide(template_path))},
                                             {L"ReadOnly", Variant(false)}})
                             .dispatch());
        try {
            document.call(L"Activate");
        } catch (const ComError&) {
        }
        try {
            word.call(L"Activate");
        } catch (const ComError&) {
        }
        try {
            const Dispatch merge = document.object(L"MailMerge");
            merge.put(L"MainDocumentType", Variant(WD_MAILING_LABELS));
            merge.call(L"OpenDataSource", {},
                       NamedArgs{{L"Name", Variant(win::wide(workbook_path))},
                                 {L"ReadOnly", Variant(true)},
                                 {L"LinkToSource", Variant(true)},
                                 {L"AddToRecentFiles", Variant(false)}});
        } catch (const ComError&) {
            // Fields can be inserted without a bound data source.
        }
        return {true, {}};
    } catch (const ComError& e) {
        return {false, e.text};
    }
}

}  // namespace platform
