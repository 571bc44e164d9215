/*
 * Lets the user edit a longer text in a modal dialog and hands back the result only when it was
 * saved. The static edit() creates the dialog, blocks in exec() and reads the editor afterwards;
 * the constructor fills the editor and ties the two buttons to accept and reject. Styling comes
 * from one sheet set on the dialog, which its children inherit.
 */
#include "ui/edit_dialog.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/code_editor.h"

namespace ui {
namespace {

// The # selectors match object names: "primary" is set on the save button in the constructor,
// "lineNumberArea" belongs to the gutter, and renaming either loses its style. The gutter
// background is the same colour as CodeEditor::gutter_rgb.
const char* const kStyle = R"(
QDialog { background: #f6f7fb; }
QPlainTextEdit {
    background: white;
    border: 1px solid rgba(0,0,0,0.10);
    border-radius: 12px;
    padding: 10px;
    selection-background-color: rgba(0,120,215,0.25);
}
QWidget#lineNumberArea { background: #f5f6f9; }
QPushButton {
    background: white;
    border: 1px solid rgba(0,0,0,0.12);
    border-radius: 10px;
    padding: 7px 14px;
}
QPushButton:hover { background: rgba(0,0,0,0.04); }
QPushButton:pressed { background: rgba(0,0,0,0.08); }
QPushButton#primary {
    background: #2d6cdf;
    border: 1px solid #2d6cdf;
    color: white;
    font-weight: 600;
}
QPushButton#primary:hover { background: #255dc0; }
)";

}  // namespace

QFont editor_font() {
    QFont font(QStringLiteral("Cascadia Mono"), 10);
    // QFontInfo describes the font actually resolved, so a substituted family fails this test.
    if (QFontInfo(font).exactMatch())
        return font;
    font = QFont(QStringLiteral("Consolas"), 10);
    // Where Consolas is missing too, the substitute should still be monospaced.
    font.setStyleHint(QFont::Monospace);
    return font;
}

EditTextDialog::EditTextDialog(const QString& text, QWidget* parent)
    : QDialog(parent),
      editor_(new CodeEditor(this)),
      cancel_(new QPushButton(QStringLiteral("取消"), this)),
      save_(new QPushButton(QStringLiteral("保存"), this)) {
    setWindowTitle(QStringLiteral("编辑文本"));
    // Set before the dialog is shown, because changing the flags of a visible widget hides it.
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(820, 600);
    resize(920, 680);
    setStyleSheet(QString::fromUtf8(kStyle));
    if (parent)
        setWindowIcon(parent->windowIcon());

    editor_->setFont(editor_font());
    editor_->setPlainText(text);
    save_->setObjectName(QStringLiteral("primary"));
    // Buttons in a QDialog are auto-default unless told otherwise; with that off for both, Enter
    // does not trigger save or cancel.
    save_->setDefault(false);
    save_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    // Outer sizes: a style sheet's minimum would not count the padding.
    for (QPushButton* b : {cancel_, save_}) {
        b->setMinimumHeight(30);
        b->setMinimumWidth(88);
    }
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    // The stretch gives the editor all extra height when the dialog grows.
    layout->addWidget(editor_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    editor_->setFocus();
}

// Saving an emptied editor returns an empty string, while cancelling returns nullopt, so callers
// can tell the two apart.
std::optional<QString> EditTextDialog::edit(const QString& text, QWidget* parent) {
    EditTextDialog dialog(text, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.editor()->toPlainText();
}

}  // namespace ui
