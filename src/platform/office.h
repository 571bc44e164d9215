// COM automation and the Office programs driven through it (Windows; neutral elsewhere).
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

// COM, counted per thread: init and uninit in pairs.
bool _mm_com_available();
void _mm_com_init();
void _mm_com_uninit();
int _mm_com_depth();  // this thread's count

// Excel and Word, late bound. Each call initialises COM for itself (counted, as above) and releases
// it on every way out. What to tell the user when COM automation is missing: the component and how
// to get it.
std::string com_missing_message();
// Excel, started invisibly with alerts off, the workbook opened read-only and closed unsaved:
// the sheet names in order (those read before a failure), or none.
std::vector<std::string> _mm_excel_com_sheet_names(const std::string& path);
// The trimmed texts of row `row` (1-based) up to its last filled column, of the sheet named
// `sheet` (worksheet 1 when empty or missing); none on failure.
std::vector<std::string> _mm_excel_com_row_texts(const std::string& path, const std::string& sheet,
                                                 int row);
// Word: a MERGEFIELD named `field_name` at Word's selection in the active document; message
// "" on success.
Result _mm_word_insert_field(const std::string& field_name);
// Word: a table of two rows at the selection, the names above and their merge fields below.
Result _mm_word_insert_table(const std::vector<std::string>& fields);
// Word, made visible: the template (the copy Word already has open, else opened for editing)
// activated and the workbook bound to it as mail-merge data source (a failure to bind is
// ignored). ok: the template is open in Word.
Result _mm_word_open_template(const std::string& template_path, const std::string& workbook_path);

}  // namespace platform
