// The fake backend: COM counted per thread; Word and Excel answer from the state.
#include "platform/fake/fake.h"
#include "platform/office.h"

namespace platform {

namespace {
// One depth per thread, as COM is initialised per thread. It lies outside the shared state, so
// reset() does not set it back to zero.
thread_local int t_com_depth = 0;
}

bool _mm_com_available() {
    return fake::state().com;
}
// Counts only while the test has COM switched on. Switching it off between this call and its
// counterpart leaves the depth standing.
void _mm_com_init() {
    if (_mm_com_available())
        ++t_com_depth;
}
void _mm_com_uninit() {
    // The check for a positive depth keeps a surplus call from taking the count below zero.
    if (_mm_com_available() && t_com_depth > 0)
        --t_com_depth;
}
int _mm_com_depth() {
    return t_com_depth;
}

std::string com_missing_message() {
    return "缺少 COM 自动化组件（测试）";
}
// Counted before the lookup, so a path without sheets counts as a read as well.
std::vector<std::string> _mm_excel_com_sheet_names(const std::string& path) {
    auto& s = fake::state();
    ++s.excel_sheet_reads;
    const auto it = s.excel_sheets.find(path);
    return it == s.excel_sheets.end() ? std::vector<std::string>{} : it->second;
}
std::vector<std::string> _mm_excel_com_row_texts(const std::string& path, const std::string& sheet,
                                                 int row) {
    auto& s = fake::state();
    ++s.excel_row_reads;
    const auto book = s.excel_rows.find(path);
    if (book == s.excel_rows.end())
        return {};
    // The sheet name and the row number must both match the stored key exactly; a miss at either
    // level gives an empty row.
    const auto it = book->second.find({sheet, row});
    return it == book->second.end() ? std::vector<std::string>{} : it->second;
}
Result _mm_word_insert_field(const std::string& field_name) {
    auto& s = fake::state();
    if (!s.com)
        return {false, com_missing_message()};
    if (field_name.empty())
        return {false, "字段名为空"};
    // A closed document and a name listed as failing give the same error text, and neither adds to
    // `word_fields`.
    if (!s.word_document || s.word_failing.count(field_name))
        return {false, s.word_error};
    s.word_fields.push_back(field_name);
    return {true, {}};
}
// The table is recorded whole as one entry; unlike the single insertion, the names in
// `word_failing` are not consulted here.
Result _mm_word_insert_table(const std::vector<std::string>& fields) {
    auto& s = fake::state();
    if (!s.com)
        return {false, com_missing_message()};
    if (fields.empty())
        return {false, "字段列表为空"};
    if (!s.word_document)
        return {false, "插入表格失败：Word 没有打开的文档"};
    s.word_tables.push_back(fields);
    return {true, {}};
}
Result _mm_word_open_template(const std::string& template_path, const std::string& workbook_path) {
    auto& s = fake::state();
    if (!s.com)
        return {false, com_missing_message()};
    s.word_templates.emplace_back(template_path, workbook_path);
    return {true, {}};
}

}  // namespace platform
