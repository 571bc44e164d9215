// The dialog that edits a text record: a line-numbered editor in a monospaced font with
// "取消" and "保存" below it.
#pragma once

#include <QDialog>
#include <QFont>

#include <optional>

class QPushButton;

namespace ui {

class CodeEditor;

// "Cascadia Mono" at 10 points, or "Consolas" when that is not available as an exact match.
QFont editor_font();

class EditTextDialog : public QDialog {
    Q_OBJECT
  public:
    explicit EditTextDialog(const QString& text, QWidget* parent = nullptr);

    CodeEditor* editor() const { return editor_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }

    // The edited text when the user saved, none when the dialog was cancelled or closed.
    static std::optional<QString> edit(const QString& text, QWidget* parent = nullptr);

  private:
    CodeEditor* editor_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace ui
