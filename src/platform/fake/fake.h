// A platform backend that does nothing real, for in-process tests of the parts above it:
// linked instead of the system's backend, it records what the program asked for and
// answers what the test set. Not part of the program.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/network.h"
#include "platform/types.h"

namespace platform::fake {

struct State {
    std::string backend = "fake";  // what backend_name() says ("win" to take Windows paths)

    // Hotkeys: registered combinations by id (joined tokens, "super+v"); the combinations
    // another program holds; how many registrations were asked for.
    std::map<int, std::string> hotkeys;
    std::set<std::string> taken;
    int registrations = 0;

    // The desktop: windows topmost first, their titles, the foreground one, the windows
    // activated and the Ctrl+V sent, in order.
    std::vector<WindowHandle> windows;
    std::map<WindowHandle, std::string> titles;
    WindowHandle foreground = 0;
    std::vector<WindowHandle> activated;
    // Off: an activation is asked for but not yet applied (a busy window manager); the
    // test then sets `foreground` itself.
    bool activation_applies = true;
    int ctrl_v_sent = 0;
    std::vector<PasteKeys> paste_keys_sent;  // every paste typed, Ctrl+V included
    std::map<WindowHandle, std::pair<std::string, std::string>> classes;  // WM_CLASS
    bool modifiers_down = false;
    std::optional<std::pair<int, int>> cursor;

    // DPI as Windows would report it.
    std::string awareness = "n/a";
    int monitor_dpi = 0;

    int trims = 0;
    bool autostart = false;
    // Explorer's DisabledHotkeys value, when the fake has a registry (as on Windows);
    // std::nullopt while the value does not exist. A write fails with `registry_error`.
    bool has_registry = false;
    std::optional<std::string> disabled_hotkeys;
    std::string registry_error;
    int explorer_restarts = 0;

    // COM automation: whether the system has it; Word's document (the fields inserted, in
    // order, and the tables, each as its field names); names whose insertion fails with
    // `word_error`; whether a document is open at all; the templates opened, with the
    // workbook bound to each. Excel through COM: sheet names and row texts by workbook path
    // and (sheet, row), and how many times each was asked for.
    bool com = false;
    std::vector<std::string> word_fields;
    std::vector<std::vector<std::string>> word_tables;
    std::set<std::string> word_failing;
    std::string word_error = "插入失败：Word 没有打开的文档";
    bool word_document = true;
    std::vector<std::pair<std::string, std::string>> word_templates;
    std::map<std::string, std::vector<std::string>> excel_sheets;
    std::map<std::string, std::map<std::pair<std::string, int>, std::vector<std::string>>>
        excel_rows;
    int excel_sheet_reads = 0;
    int excel_row_reads = 0;

    // The system's proxy settings: the route every URL gets, and the URLs asked about.
    ProxyRoute proxy_route;
    std::vector<std::string> proxy_asked;
};

// The one state every fake function reads and writes; reset() restores the defaults.
State& state();
void reset();

}  // namespace platform::fake
