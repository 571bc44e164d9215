/*
 * Shows a plain text editor with a line number gutter and a tinted current line. The gutter is a
 * child widget lying in a left viewport margin; it hands its painting back to the editor, which
 * knows the position of each text block. Qt's signals for a changed line count, scrolling and
 * cursor moves keep margin, gutter and highlight in step with the text.
 */
#include "ui/code_editor.h"

#include <QPainter>
#include <QTextBlock>

#include <algorithm>

namespace ui {

_LineNumberArea::_LineNumberArea(CodeEditor* editor) : QWidget(editor), editor_(editor) {
    setObjectName(QStringLiteral("lineNumberArea"));
}

QSize _LineNumberArea::sizeHint() const {
    // The height is 0 because the editor sets the gutter's geometry itself.
    return QSize(editor_->lineNumberAreaWidth(), 0);
}

void _LineNumberArea::paintEvent(QPaintEvent* event) {
    editor_->lineNumberAreaPaintEvent(event);
}

CodeEditor::CodeEditor(QWidget* parent)
    : QPlainTextEdit(parent), lineNumberArea_(new _LineNumberArea(this)) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabStopDistance(4 * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    connect(this, &QPlainTextEdit::blockCountChanged, this,
            &CodeEditor::_update_line_number_area_width);
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::_update_line_number_area);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &CodeEditor::_highlight_current_line);
    // Called by hand once, since none of the signals has fired yet for the empty document.
    _update_line_number_area_width();
    _highlight_current_line();
}

// Counts the decimal digits of the last line number: 120 lines go 120, 12, 1 and give 3 digits, so
// the width is 10 pixels plus three times that of a "9".
int CodeEditor::lineNumberAreaWidth() const {
    int lines = std::max(1, blockCount());
    int digits = 1;
    while (lines >= 10) {
        lines /= 10;
        ++digits;
    }
    return 10 + digits * fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

void CodeEditor::_update_line_number_area_width(int) {
    // The margin keeps the text clear of the gutter. Both must use the same width, or numbers and
    // text would overlap or leave a gap.
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
    const QRect cr = contentsRect();
    lineNumberArea_->setGeometry(QRect(cr.left(), cr.top(), lineNumberAreaWidth(), cr.height()));
}

void CodeEditor::_update_line_number_area(const QRect& rect, int dy) {
    // A scroll moves the pixels already drawn, so only the uncovered strip is painted again;
    // otherwise just the changed band is.
    if (dy)
        lineNumberArea_->scroll(0, dy);
    else
        lineNumberArea_->update(0, rect.y(), lineNumberArea_->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        _update_line_number_area_width();
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    _update_line_number_area_width();
}

void CodeEditor::_highlight_current_line() {
    // setExtraSelections replaces the whole list, so an empty one removes the highlight in a
    // read-only editor.
    QList<QTextEdit::ExtraSelection> selections;
    if (!isReadOnly()) {
        QTextEdit::ExtraSelection line;
        line.format.setBackground(QColor(0, 120, 215, 20));
        line.format.setProperty(QTextFormat::FullWidthSelection, true);
        line.cursor = textCursor();
        // Without a selection, the full-width property tints the cursor's line alone, not all the
        // lines the user has selected.
        line.cursor.clearSelection();
        selections.append(line);
    }
    setExtraSelections(selections);
}

void CodeEditor::lineNumberAreaPaintEvent(QPaintEvent* event) {
    QPainter painter(lineNumberArea_);
    painter.fillRect(event->rect(), QColor::fromRgb(gutter_rgb));
    painter.setPen(QColor::fromRgb(number_rgb));
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const int width = lineNumberAreaWidth();
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            // Of the 10 spare pixels in the width, 6 stay free on the right. Block numbers start
            // at 0, hence the + 1.
            painter.drawText(0, top, width - 6, fontMetrics().height(),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(number + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
        // Hidden blocks are counted too, so the numbers after them stay right.
        ++number;
    }
}

}  // namespace ui
