/*
 * Answers the platform layer's calls from one in-memory state, so that code above it can run
 * without touching the real system. A test sets fields of that state, runs the code under test and
 * then reads back the recorded requests and counters. Failures come from the same state: a taken
 * combination, a missing registry or COM switched off makes the matching call refuse. The COM
 * depth is the exception, kept per thread outside the state. A test that needs the defaults calls
 * reset() first.
 */
#include "platform/fake/fake.h"
#include "platform/null/neutral.h"

namespace platform {
namespace fake {

// Built on first use, so it can be reached even while other static objects are being initialised.
// Access to its fields is not locked.
State& state() {
    static State s;
    return s;
}

// Assigns over the same object: a reference from state() stays valid and sees the defaults, while
// iterators into its old containers do not survive.
void reset() {
    state() = State();
}

}  // namespace fake

namespace {

// Puts a plus sign between tokens and none at the ends; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens)
        out += (out.empty() ? "" : "+") + t;
    return out;
}

}  // namespace

// The pointer belongs to the state's string, so changing `backend` or calling reset() can leave an
// earlier result dangling.
const char* backend_name() {
    return fake::state().backend.c_str();
}
std::string executable_path() {
    return {};
}

std::string _ensure_qt_platform_plugin_path() {
    return {};
}
void prepare_process_dpi() {}
// Derived from the awareness text, so a test sets one field for both queries; "system" or "n/a"
// gives false.
bool _ly_win_is_per_monitor_awareness() {
    const auto& a = fake::state().awareness;
    return a == "per_monitor" || a == "per_monitor_v2";
}
std::string _ly_win_get_awareness_str() {
    return fake::state().awareness;
}
int _ly_win_get_monitor_dpi_for_hwnd(WindowHandle) {
    return fake::state().monitor_dpi;
}

Result _register_hotkey(int hotkey_id, const std::vector<std::string>& tokens, WindowHandle) {
    auto& s = fake::state();
    ++s.registrations;
    const std::string combo = joined(tokens);
    // Only `taken` is checked, not the combinations held under other ids. Registering an id again
    // with a free combination replaces its entry.
    if (s.taken.count(combo))
        return {false, "快捷键 " + combo + " 已被其他程序占用"};
    s.hotkeys[hotkey_id] = combo;
    return {true, {}};
}
void _unregister_hotkey(int hotkey_id, WindowHandle) {
    fake::state().hotkeys.erase(hotkey_id);
}
int hotkey_id_from_native_event(const char*, void*) {
    return 0;
}

std::string _get_window_text(WindowHandle hwnd) {
    const auto& titles = fake::state().titles;
    const auto it = titles.find(hwnd);
    return it == titles.end() ? std::string() : it->second;
}
std::vector<WindowHandle> _enum_visible_windows() {
    return fake::state().windows;
}
WindowHandle _get_foreground_window() {
    return fake::state().foreground;
}
// Returns false without moving the foreground when activations are held back; the test can then
// set `foreground` later to play a slow window manager.
bool _set_foreground_window(WindowHandle hwnd) {
    auto& s = fake::state();
    s.activated.push_back(hwnd);
    if (!s.activation_applies)
        return false;
    s.foreground = hwnd;
    return true;
}
void _send_ctrl_v() {
    ++fake::state().ctrl_v_sent;
}
bool modifier_keys_down() {
    return fake::state().modifiers_down;
}
std::optional<std::pair<int, int>> _win_get_cursor_pos_xy() {
    return fake::state().cursor;
}

std::string per_user_data_dir() {
    return neutral::per_user_data_dir();
}
bool folder_is_writable(const std::string&) {
    return neutral::folder_is_writable();
}
void write_console(bool to_error, const std::string& utf8) {
    neutral::write_console(to_error, utf8);
}
void allow_foreground_for_others() {}

void make_created_files_private() {}

void return_large_blocks() {}

bool trim_working_set() {
    ++fake::state().trims;
    return true;
}

bool is_autostart_enabled() {
    return fake::state().autostart;
}
// The second argument is ignored, and the call succeeds whatever it holds.
Result set_autostart(bool enable, const std::string&) {
    fake::state().autostart = enable;
    return {true, {}};
}
std::optional<std::string> _get_disabled_hotkeys_text() {
    auto& s = fake::state();
    if (!s.has_registry)
        return std::nullopt;
    // A value that does not exist is reported as an empty text, which keeps it apart from the
    // missing registry above.
    return s.disabled_hotkeys.value_or(std::string());
}
// The registry's presence is checked before `registry_error`, so the error text matters only when
// `has_registry` is on.
Result _set_disabled_hotkeys_text(const std::optional<std::string>& text) {
    auto& s = fake::state();
    if (!s.has_registry)
        return neutral::only_windows();
    if (!s.registry_error.empty())
        return {false, s.registry_error};
    s.disabled_hotkeys = text;
    return {true, {}};
}
bool restart_explorer() {
    auto& s = fake::state();
    if (!s.has_registry)
        return false;
    ++s.explorer_restarts;
    return true;
}

namespace {
// A worker thread starts at zero, whatever the depth of the thread that started it.
thread_local int t_com_depth = 0;
}

bool _mm_com_available() {
    return fake::state().com;
}
void _mm_com_init() {
    if (_mm_com_available())
        ++t_com_depth;
}
// Does nothing at depth zero, so an unpaired call cannot make a later initialisation seem missing.
void _mm_com_uninit() {
    if (_mm_com_available() && t_com_depth > 0)
        --t_com_depth;
}
int _mm_com_depth() {
    return t_com_depth;
}

std::string com_missing_message() {
    return "缺少 COM 自动化组件（测试）";
}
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
    // Two lookups, first the workbook and then the (sheet, row) pair, both with find so that
    // reading adds no entries.
    const auto book = s.excel_rows.find(path);
    if (book == s.excel_rows.end())
        return {};
    const auto it = book->second.find({sheet, row});
    return it == book->second.end() ? std::vector<std::string>{} : it->second;
}
// The checks run in order: COM, then the name, then the document. With COM off, even an empty name
// gets the message about COM.
Result _mm_word_insert_field(const std::string& field_name) {
    auto& s = fake::state();
    if (!s.com)
        return {false, com_missing_message()};
    if (field_name.empty())
        return {false, "字段名为空"};
    if (!s.word_document || s.word_failing.count(field_name))
        return {false, s.word_error};
    s.word_fields.push_back(field_name);
    return {true, {}};
}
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
// Needs only COM: `word_document` is not looked at, and the paths are recorded without checking
// that the files exist.
Result _mm_word_open_template(const std::string& template_path, const std::string& workbook_path) {
    auto& s = fake::state();
    if (!s.com)
        return {false, com_missing_message()};
    s.word_templates.emplace_back(template_path, workbook_path);
    return {true, {}};
}

// A reversible stand-in, so that the settings file's protected form can be exercised.
std::optional<std::string> protect_secret(const std::string& clear) {
    return "fake:" + clear;
}
std::optional<std::string> unprotect_secret(const std::string& blob) {
    // rfind from position 0 tests only the start of the text. "fake:abc" gives "abc"; a text
    // without the prefix gives std::nullopt, not an empty secret.
    if (blob.rfind("fake:", 0) != 0)
        return std::nullopt;
    return blob.substr(5);
}
std::string user_scoped_ipc_name(const std::string& base) {
    return base;
}
bool ipc_peer_is_current_user(long long) {
    return true;
}

void use_x11(void*, void*, unsigned long) {}
void use_neutral() {}

}  // namespace platform
