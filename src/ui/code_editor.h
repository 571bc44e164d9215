// A plain-text editor with a line-number gutter and a highlighted current line, for the
// text edit dialog.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class QPaintEvent;
class QResizeEvent;

namespace ui {

class CodeEditor;

// The gutter: paints through its editor. Object name "lineNumberArea" for style sheets.
class _LineNumberArea : public QWidget {
    Q_OBJECT
  public:
    explicit _LineNumberArea(CodeEditor* editor);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CodeEditor* editor_;
};

class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CodeEditor(QWidget* parent = nullptr);

    // 10 px plus one advance of "9" per decimal digit of the line count (at least one).
    int lineNumberAreaWidth() const;
    void lineNumberAreaPaintEvent(QPaintEvent* event);
    _LineNumberArea* line_number_area() const { return lineNumberArea_; }

    static constexpr QRgb gutter_rgb = 0xfff5f6f9;
    static constexpr QRgb number_rgb = 0xff787d87;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void _update_line_number_area_width(int block_count = 0);
    void _update_line_number_area(const QRect& rect, int dy);
    void _highlight_current_line();

    _LineNumberArea* lineNumberArea_;
};

}  // namespace ui
