// The program's message boxes and its one-line text question, with their Chinese buttons.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <utility>

class QLineEdit;
class QDialogButtonBox;

namespace ui {

// Whether anyone can see a dialog: false on Qt's offscreen and minimal platforms.
bool has_real_screen();

void ly_msg(QWidget* parent, const QString& title, const QString& text,
            QMessageBox::Icon icon = QMessageBox::Information);
void ly_info(QWidget* parent, const QString& title, const QString& text);
void ly_warn(QWidget* parent, const QString& title, const QString& text);
void ly_error(QWidget* parent, const QString& title, const QString& text);
// A question with "确定" (the default) and "取消"; true only when "确定" was clicked.
bool ly_confirm(QWidget* parent, const QString& title, const QString& text);
// True only when "是" was clicked.
bool ly_ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                   bool default_yes = true);

class LYInputTextDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LYInputTextDialog(QWidget* parent = nullptr,
                               const QString& title = QStringLiteral("请输入"),
                               const QString& label = QString(), const QString& text = QString());

    // (accepted, the text exactly as typed; empty when not accepted)
    static std::pair<bool, QString> get_text(QWidget* parent = nullptr,
                                             const QString& title = QStringLiteral("请输入"),
                                             const QString& label = QString(),
                                             const QString& text = QString());

    QLineEdit* edit;
    QDialogButtonBox* buttons;
};

}  // namespace ui
