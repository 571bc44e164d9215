/*
 * Supplies one Qt style sheet as a constant string. Its rules find widgets by class, by object
 * name such as Form, list or to_top_btn, and by the dynamic property seg, so renaming an object or
 * dropping the property silently removes its look. The general rules for buttons and line edits
 * come with stricter ones for dialogs, which win there because their selectors are more specific.
 * The icon paths start with "./", so they are resolved against the working directory of the
 * process.
 */
#include "ui/main_style.h"

namespace ui {

// The order of rules counts where selectors are equally specific. For a button inside Form,
// "QPushButton#to_top_btn" ties with "QWidget#Form *", and its 16px font wins over 9pt only
// because it comes later. In the same way :pressed follows :hover, since a pressed button is
// usually hovered too, and the :checked segment stays white under the pointer. List items are
// transparent even when selected, so this sheet paints no selection colour for them. The scroll
// bar handle is 10px wide with a radius of 5px, which rounds its ends fully.
QString main_style_sheet() {
    // The first three families are the Windows ones; the last two serve other systems.
    return QStringLiteral(R"QSS(
QWidget#Form {
    background: #f3f3f3;
    border: 1px solid rgba(0, 0, 0, 0.14);
    border-radius: 14px;
}
QWidget#Form, QWidget#Form * {
    font-family: "Segoe UI", "Microsoft YaHei UI", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif;
    font-size: 9pt;
    font-weight: 400;
}
QLabel#label {
    background-image: url(./icon/clipboard.png);
    background-position: center;
    background-repeat: no-repeat;
}
QLabel#label_2 { color: #111; font-weight: 500; }
QWidget#segmentBar {
    background: rgba(255, 255, 255, 0.70);
    border: 1px solid rgba(0, 0, 0, 0.08);
    border-radius: 12px;
}
QPushButton[seg="true"] {
    background: transparent;
    color: rgba(0, 0, 0, 0.62);
    border: none;
    border-radius: 10px;
    padding: 6px 0px;
    font-weight: 400;
}
QPushButton[seg="true"]:hover { background: rgba(0, 0, 0, 0.05); color: rgba(0, 0, 0, 0.86); }
QPushButton[seg="true"]:checked {
    background: #ffffff;
    color: #111;
    border: 1px solid rgba(0, 0, 0, 0.10);
}
QStackedWidget#tabWidget { background: transparent; }
QListView#list, QListView#list_2 {
    background: #ffffff;
    border: 1px solid rgba(0, 0, 0, 0.08);
    border-radius: 12px;
    padding: 4px;
    outline: none;
}
QListView#list::item, QListView#list_2::item,
QListView#list::item:selected, QListView#list_2::item:selected { background: transparent; }
QPushButton { border: none; }
QPushButton#pushButton, QPushButton#pushButton_2, QPushButton#pushButton_3,
QPushButton#quick_search_button { padding: 7px; }
QPushButton#pushButton {
    image: url(./icon/exit.png);
    image-position: center;
    border-radius: 8px;
}
QPushButton#pushButton:hover { background: rgba(232, 17, 35, 0.92); }
QPushButton#pushButton:pressed { background: rgba(232, 17, 35, 1.0); }
QPushButton#pushButton_2 { image: url(./icon/min.png); border-radius: 8px; }
QPushButton#pushButton_3 { image: url(./icon/setting.png); border-radius: 8px; }
QPushButton#quick_search_button { image: url(./icon/search.png); border-radius: 8px; }
QPushButton#pushButton_2:hover, QPushButton#pushButton_3:hover,
QPushButton#quick_search_button:hover { background: rgba(0, 0, 0, 0.06); }
QPushButton#pushButton_2:pressed, QPushButton#pushButton_3:pressed,
QPushButton#quick_search_button:pressed { background: rgba(0, 0, 0, 0.10); }
QLineEdit {
    background: rgba(255, 255, 255, 0.95);
    border: 1px solid rgba(0, 0, 0, 0.12);
    border-radius: 10px;
    padding: 6px 10px;
    color: #111;
}
QLineEdit:focus { border: 1px solid rgba(0, 120, 215, 0.55); }
QScrollBar:vertical {
    background: transparent;
    width: 10px;
    margin: 10px 0px 10px 0px;
}
QScrollBar::handle:vertical {
    background: rgba(0, 0, 0, 0.20);
    border-radius: 5px;
    min-height: 30px;
}
QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 0.28); }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QPushButton#to_top_btn {
    background: rgba(255, 255, 255, 0.92);
    border: 1px solid rgba(0, 0, 0, 0.12);
    border-radius: 20px;
    color: rgba(0, 0, 0, 0.86);
    font-size: 16px;
}
QPushButton#to_top_btn:hover { background: rgba(0, 0, 0, 0.04); }
QPushButton#to_top_btn:pressed { background: rgba(0, 0, 0, 0.08); }
QMenu {
    background: #ffffff;
    border: 1px solid rgba(0, 0, 0, 0.10);
    border-radius: 12px;
    padding: 4px;
}
QMenu::item { padding: 8px 26px; border-radius: 8px; }
QMenu::item:selected { background: rgba(0, 120, 215, 0.12); }
QMenu::separator { height: 1px; background: rgba(0, 0, 0, 0.08); margin: 4px 8px; }
QToolTip {
    background: #ffffff;
    color: #111;
    border-radius: 10px;
    border: 1px solid rgba(0, 0, 0, 0.12);
    padding: 4px;
}
QDialog, QMessageBox { background: #f3f3f3; }
QDialog QLabel#PageTitle { font-size: 16px; font-weight: 600; color: rgba(0, 0, 0, 0.90); }
QDialog QLabel#LYDialogLabel { color: rgba(0, 0, 0, 0.82); }
QDialog QLineEdit, QDialog QTextEdit, QDialog QPlainTextEdit, QDialog QComboBox {
    background: #ffffff;
    border: 1px solid rgba(0, 0, 0, 0.12);
    border-radius: 10px;
    padding: 6px 10px;
    color: rgba(0, 0, 0, 0.88);
}
QDialog QLineEdit:focus, QDialog QTextEdit:focus, QDialog QPlainTextEdit:focus,
QDialog QComboBox:focus { border: 1px solid rgba(0, 120, 215, 0.60); }
QDialog QPushButton, QMessageBox QPushButton {
    background: #ffffff;
    border: 1px solid rgba(0, 0, 0, 0.12);
    border-radius: 10px;
    padding: 6px 14px;
    color: rgba(0, 0, 0, 0.90);
}
QDialog QPushButton:hover, QMessageBox QPushButton:hover { background: rgba(0, 0, 0, 0.04); }
QDialog QPushButton:pressed, QMessageBox QPushButton:pressed { background: rgba(0, 0, 0, 0.08); }
)QSS");
}

}  // namespace ui
