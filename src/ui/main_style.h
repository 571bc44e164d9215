// The application's style sheet: the main window, the lists, menus, tool tips and dialogs.
#pragma once

#include <QString>

namespace ui {

QString main_style_sheet();

}  // namespace ui
