// The mail-merge assistant: a workbook's header row as a filterable list of field names,
// the Word template opened with the workbook bound as its data source, and real merge
// fields put at Word's cursor (one by double-click, the selected ones, or a two-row table).
// Everything runs on the GUI thread; every outcome is a text on the status line.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;
class QScrollArea;
class QVBoxLayout;

namespace plugins {

class SuperMailMergeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit SuperMailMergeDialog(QWidget* parent = nullptr, const QString& excel_path = QString());

    QString current_word;
    QString current_excel;
    QStringList _all_fields;
    QList<QPair<int, QString>> _view_fields;  // (position in _all_fields, name)
    QSet<QString> _inserted;

    QLineEdit* search_le = nullptr;
    QCheckBox* only_unins_cb = nullptr;
    QLabel* count_lb = nullptr;
    QTableWidget* table = nullptr;
    QToolButton* preview_toggle = nullptr;
    QTableWidget* preview = nullptr;
    QLineEdit* word_le = nullptr;
    QLineEdit* excel_le = nullptr;
    QComboBox* sheet_cb = nullptr;
    QSpinBox* header_spin = nullptr;
    QLabel* info_lb = nullptr;
    QPushButton* btn_edit = nullptr;
    QPushButton* btn_insert = nullptr;
    QCheckBox* only_unins_table_cb = nullptr;
    QPushButton* btn_insert_table = nullptr;
    QPushButton* btn_copy = nullptr;
    QLabel* status_lb = nullptr;

    static const char* const _QSS;

  public slots:
    void _choose_word();
    void _choose_excel();
    void _reload_sheetnames();
    void _auto_header(bool silent = false);
    void _reload_fields();
    void _fill_preview(const QStringList& headers, const QList<QStringList>& rows);
    void _toggle_preview(bool on);
    void _apply_filter();
    void _render_table();
    QString _get_field_by_row(int row) const;
    void _edit_template();
    void _insert_by_row(int row);
    void _insert_selected();
    void _insert_table();
    void _copy_fields();
    void _set_status(const QString& text);
    void _cleanup();
    void accept() override;
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QScrollArea* side_ = nullptr;  // the data source and the actions, scrolled on a low screen

    struct Card {
        QFrame* frame;
        QVBoxLayout* layout;
    };
    Card _make_card(const QString& title);
    void build();
    QString excel_text() const;
    // Inserts one field at Word's cursor: marked inserted, or its failure on the status line.
    bool insert_field(const QString& name);
    // The names of _all_fields, trimmed, empty ones left out.
    QStringList field_names() const;
};

}  // namespace plugins
