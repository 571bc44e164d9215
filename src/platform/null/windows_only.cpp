// What only Windows has (DPI awareness modes, Explorer's settings, COM automation), as the
// neutral results that every other system gives.
#include "platform/network.h"
#include "platform/null/neutral.h"

namespace platform {

// The environment's proxy variables hold: libcurl reads them itself.
ProxyRoute system_proxy_for(const std::string&) {
    return {};
}

std::string _ensure_qt_platform_plugin_path() {
    return {};
}
void prepare_process_dpi() {}
bool _ly_win_is_per_monitor_awareness() {
    return false;
}
std::string _ly_win_get_awareness_str() {
    return "n/a";
}
int _ly_win_get_monitor_dpi_for_hwnd(WindowHandle) {
    return 0;
}

std::optional<std::string> _get_disabled_hotkeys_text() {
    return std::nullopt;
}
Result _set_disabled_hotkeys_text(const std::optional<std::string>&) {
    return neutral::only_windows();
}
bool restart_explorer() {
    return false;
}

bool _mm_com_available() {
    return false;
}
void _mm_com_init() {}
void _mm_com_uninit() {}
int _mm_com_depth() {
    return 0;
}

std::string com_missing_message() {
    return "缺少 COM 自动化组件（Windows COM）：插入邮件合并域要在 Windows 上由 Microsoft Word "
           "完成，请在装有 Microsoft Office（Word/Excel）的 Windows 上使用本功能";
}
std::vector<std::string> _mm_excel_com_sheet_names(const std::string&) {
    return {};
}
std::vector<std::string> _mm_excel_com_row_texts(const std::string&, const std::string&, int) {
    return {};
}
Result _mm_word_insert_field(const std::string&) {
    return {false, com_missing_message()};
}
Result _mm_word_insert_table(const std::vector<std::string>&) {
    return {false, com_missing_message()};
}
Result _mm_word_open_template(const std::string&, const std::string&) {
    return {false, com_missing_message()};
}

}  // namespace platform
