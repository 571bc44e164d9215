/*
 * Asks and tells the user things through modal boxes whose buttons carry Chinese captions set
 * here. The information, warning and error helpers differ only in the icon they hand to ly_msg,
 * while the two questions build their own box and compare the clicked button with the affirmative
 * one. Boxes and the text prompt are stack objects run with exec(), so the caller blocks until an
 * answer and the dialog is gone on return.
 */
#include "ui/dialogs.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {
namespace {

// Without a parent the dialog keeps its default icon.
void take_parent_icon(QWidget* dialog, QWidget* parent) {
    if (parent)
        dialog->setWindowIcon(parent->windowIcon());
}

}  // namespace

void ly_msg(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(parent);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(text);
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // Esc and the title bar's close button count as a click on the only button.
    box.setEscapeButton(ok);
    take_parent_icon(&box, parent);
    box.exec();
}

// Compares the Qt platform plugin's name, so any other plugin counts as a real screen, whatever is
// attached.
bool has_real_screen() {
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

void ly_info(QWidget* parent, const QString& title, const QString& text) {
    ly_msg(parent, title, text, QMessageBox::Information);
}

void ly_warn(QWidget* parent, const QString& title, const QString& text) {
    ly_msg(parent, title, text, QMessageBox::Warning);
}

void ly_error(QWidget* parent, const QString& title, const QString& text) {
    ly_msg(parent, title, text, QMessageBox::Critical);
}

bool ly_confirm(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(title);
    box.setText(text);
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // Closing the box by Esc makes cancel the clicked button, so the result is false.
    box.setEscapeButton(cancel);
    take_parent_icon(&box, parent);
    box.exec();
    // With custom buttons exec() returns an opaque value, hence the pointer comparison.
    return box.clickedButton() == ok;
}

// default_yes only chooses the button Enter triggers; Esc answers no in both cases.
bool ly_ask_yes_no(QWidget* parent, const QString& title, const QString& text, bool default_yes) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(title);
    box.setText(text);
    QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    box.setDefaultButton(default_yes ? yes : no);
    box.setEscapeButton(no);
    take_parent_icon(&box, parent);
    box.exec();
    return box.clickedButton() == yes;
}

LYInputTextDialog::LYInputTextDialog(QWidget* parent, const QString& title, const QString& label,
                                     const QString& text)
    : QDialog(parent) {
    setWindowTitle(title);
    take_parent_icon(this, parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("LYDialogLabel"));
    edit = new QLineEdit(text, this);
    edit->setObjectName(QStringLiteral("LYDialogLineEdit"));
    // Typing at once replaces the suggested text.
    edit->selectAll();
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the captions change: the buttons keep their standard roles, which drive the accepted
    // and rejected signals connected below.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(caption);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    edit->setFocus();
}

std::pair<bool, QString> LYInputTextDialog::get_text(QWidget* parent, const QString& title,
                                                     const QString& label, const QString& text) {
    LYInputTextDialog dialog(parent, title, label, text);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // An accepted empty line gives {true, ""} and a cancelled prompt {false, ""}, so callers must
    // test the flag, not the text.
    return {ok, ok ? dialog.edit->text() : QString()};
}

}  // namespace ui
