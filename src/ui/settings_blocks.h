// The building blocks of the settings window's pages: a titled card, a row with a title,
// an optional hint and a control, and the scroll area a page sits in.
#pragma once

#include <QString>

class QFrame;
class QScrollArea;
class QWidget;

namespace ui {

// A frame named "Card" whose vertical layout starts with its title label ("CardTitle").
QFrame* _make_card(const QString& title, QWidget* parent = nullptr);
// Adds a row to the card: the title ("RowTitle") and, when given, a hint ("Hint") on the
// left, the control on the right.
void _add_row(QFrame* card, const QString& title, const QString& hint, QWidget* control);
// A frameless scroll area that resizes `content` to its width.
QScrollArea* _wrap_scroll(QWidget* content, QWidget* parent = nullptr);

}  // namespace ui
