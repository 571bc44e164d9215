// The fake backend: the process and its place (neutral answers; trims are counted).
#include "platform/fake/fake.h"
#include "platform/null/neutral.h"
#include "platform/process.h"

namespace platform {

std::string executable_path() {
    return {};
}

std::string _ensure_qt_platform_plugin_path() {
    return {};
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

}  // namespace platform
