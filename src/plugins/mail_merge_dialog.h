// The mail-merge assistant: a workbook's header row as a filterable list of field names,
// the Word template opened with the workbook bound as its data source, and real merge
// fields put at Word's cursor (one by double-click, the selected ones, or a two-row table).
// Workbooks are read on a thread of the dialog's own, one reading after the other in the
// order they were asked for, so that a slow or hostile workbook never holds up the program;
// a reading that takes long shows itself with a button that cancels it. Word is driven on
// the GUI thread. Every outcome is a text on the status line.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "plugins/workbook_reading.h"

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
class QThreadPool;
class QTimer;
class QVBoxLayout;

namespace plugins {

class SuperMailMergeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit SuperMailMergeDialog(QWidget* parent = nullptr, const QString& excel_path = QString());
    ~SuperMailMergeDialog() override;

    // Whether a workbook is being read or a reading waits its turn.
    bool reading() const;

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
    QLabel* reading_lb = nullptr;  // "正在读取工作簿…", while a reading takes long
    QPushButton* btn_cancel_read = nullptr;  // "取消读取", beside it

    static const char* const _QSS;

  signals:
    // Every reading asked for has ended (its result shown).
    void reading_finished();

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
    // Stops the reading under way and drops those waiting.
    void _cancel_reading();
    void accept() override;
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // One step of the readings, begun on the GUI thread when the steps before it have
    // ended; it reads the dialog's state then, so that it sees what they left.
    enum class Step { Sheets, Header, Fields, Preview, Status };
    void queue_step(Step step, std::function<void()> begin);
    // Ends the running step and begins the next.
    void step_done();
    // Runs `work` on the reading thread, then `apply` with its result on the GUI thread and
    // ends the step (`apply` is dropped for a reading cancelled meanwhile). A workbook found
    // too large is not read again while the file stays as it was.
    template <typename Result>
    void read_off_thread(const QString& path, std::function<Result(ReadControl*)> work,
                         std::function<void(Result&, ReadProblem)> apply);
    // The sheet list's refilling from names read (selecting the sheet chosen before when it
    // is still there).
    void set_sheet_names(const QStringList& names);
    // Shows what the readings that have ended found (called from the reading thread).
    Q_INVOKABLE void take_finished();
    // Runs the oldest reading handed over (on the reading thread).
    void run_waiting();
    // The status for a reading that gave nothing because of `problem`; empty for none.
    static QString problem_text(ReadProblem problem);

    struct Queued {
        Step step;
        std::function<void()> begin;
    };
    std::deque<Queued> steps_;
    bool step_running_ = false;
    std::shared_ptr<ReadControl> reading_;  // the reading under way
    QTimer* reading_shown_ = nullptr;       // shows reading_lb once a reading takes long
    std::unique_ptr<QThreadPool> readers_;
    // The readings handed to the reading thread and back, each way under the one lock
    // (ThreadSanitizer sees it; it does not see Qt's own hand-overs).
    std::mutex handover_mutex_;
    std::deque<std::function<void()>> waiting_;    // for the reading thread
    std::vector<std::function<void()>> finished_;  // for the GUI thread
    // The workbook last found too large (path, size, time of change): not read again.
    QString too_large_;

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
