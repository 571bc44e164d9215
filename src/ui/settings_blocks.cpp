/*
 * Builds the cards, rows and scroll areas that settings pages are put together from, and gives the
 * parts object names that a style sheet can address. _add_row relies on the vertical layout that
 * _make_card gives its frame.
 */
#include "ui/settings_blocks.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>

namespace ui {

QFrame* _make_card(const QString& title, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("Card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto* label = new QLabel(title, card);
    label->setObjectName(QStringLiteral("CardTitle"));
    layout->addWidget(label);
    return card;
}

void _add_row(QFrame* card, const QString& title, const QString& hint, QWidget* control) {
    auto* card_layout = qobject_cast<QVBoxLayout*>(card->layout());
    // A frame without a vertical layout gets no row, and `control` is left where it was.
    if (!card_layout)
        return;
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* title_label = new QLabel(title, card);
    title_label->setObjectName(QStringLiteral("RowTitle"));
    left->addWidget(title_label);
    if (!hint.isEmpty()) {
        auto* hint_label = new QLabel(hint, card);
        hint_label->setObjectName(QStringLiteral("Hint"));
        hint_label->setWordWrap(true);
        left->addWidget(hint_label);
    }
    // The stretch of 1 gives the spare width to the texts, which keeps the control at the card's
    // right edge.
    row->addLayout(left, 1);
    if (control)
        row->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    card_layout->addLayout(row);
}

QScrollArea* _wrap_scroll(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    // The page shows the window's background (a scroll area paints its own otherwise).
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches autoFillBackground on for the widget it is given, so this
    // has to come after that call.
    content->setAutoFillBackground(false);
    return area;
}

}  // namespace ui
