/*
 * Runs the mail-merge window and keeps workbook readings off the GUI thread. User actions queue
 * steps, which run one at a time: a reading step passes its work to a one-thread pool through
 * waiting_, gets the result back through finished_, applies it to the widgets, and step_done()
 * begins the next. A step looks at the widgets when it begins, so it sees what the step before it
 * set. handover_mutex_ guards the two lists, the one place where both threads meet besides the
 * reading's control. Names inserted into Word are remembered in _inserted and mark the table's
 * rows.
 */
#include "plugins/mail_merge_dialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/qtext.h"
#include "platform/office.h"
#include "plugins/excel_source.h"
#if LYCLIP_HAVE_FREEXL
#include "plugins/xls_reader.h"
#endif

namespace plugins {

// Every rule is scoped to the dialog by its object name, so that it wins over the rules of
// the main window the dialog belongs to (which set fonts and buttons for all its children).
const char* const SuperMailMergeDialog::_QSS = R"(
QDialog#mmDialog { background: #f6f7fb; }
#mmDialog QFrame#mmHeader, #mmDialog QFrame#mmCard {
    background: #ffffff; border: 1px solid #e6e8ef; border-radius: 12px;
}
#mmDialog QLabel#mmTitle { font-size: 18px; font-weight: 700; color: #111; }
#mmDialog QLabel#mmSubtitle { color: #666; }
#mmDialog QLabel#mmCardTitle { font-size: 13px; font-weight: 700; color: #111; }
#mmDialog QLineEdit, #mmDialog QComboBox, #mmDialog QSpinBox {
    background: #ffffff; border: 1px solid #dfe3ee; border-radius: 10px;
    padding: 6px 10px; min-height: 26px;
}
#mmDialog QSpinBox { padding-right: 22px; }
#mmDialog QSpinBox::up-button, #mmDialog QSpinBox::down-button { width: 18px; }
#mmDialog QLineEdit:focus, #mmDialog QComboBox:focus, #mmDialog QSpinBox:focus {
    border: 1px solid #2d6cdf;
}
#mmDialog QPushButton {
    background: #ffffff; border: 1px solid #dfe3ee; border-radius: 10px;
    padding: 7px 12px; min-height: 28px;
}
#mmDialog QPushButton:hover { background: #f3f6ff; border: 1px solid #cfd7ef; }
#mmDialog QPushButton:disabled { color: #999; background: #f5f6f8; }
#mmDialog QPushButton#mmPrimary {
    background: #2d6cdf; color: white; border: 1px solid #2d6cdf; font-weight: 700;
}
#mmDialog QPushButton#mmPrimary:hover { background: #255dc0; }
#mmDialog QTableWidget {
    background: #ffffff; border: 1px solid #e6e8ef; border-radius: 12px; gridline-color: #eef0f6;
}
#mmDialog QHeaderView::section {
    background: #f3f4f8; border: none; border-right: 1px solid #e6e8ef;
    padding: 6px 8px; font-weight: 700; color: #333;
}
#mmDialog QLabel#mmStatus { color: #555; }
#mmDialog QScrollArea#mmSide, #mmDialog QWidget#mmSideBody { background: transparent; }
)";

namespace {

bool is_file(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString native_absolute(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// What is missing for reading the workbook at `path`, each with how to get it; empty when
// the program has a working reader for it (then the file itself is the cause). Excel
// through COM is the reader of last resort: it is named only for a workbook the program
// cannot read by itself.
QStringList missing_facilities(const QString& path) {
    const ExcelLibs libs = _mm_get_excel_libs();
    const WorkbookFormat format = workbook_format(path);
    const bool xlsx = format == WorkbookFormat::Xlsx;
    const bool xls = format == WorkbookFormat::Xls;
    QStringList hints;
    bool own_reader = false;
    // own_reader says that the program can read this format, whatever happened with this
    // particular file. A workbook of another format enters none of these branches, so Excel is all
    // that can be named for it.
    if (xlsx && libs.xlsx) {
        own_reader = true;
    } else if (xlsx) {
        hints << QStringLiteral(
            "缺少 .xlsx 读取组件 libzip（读取 .xlsx/.xlsm 文件推荐）：安装 libzip 后重新构建"
            "（Debian：apt install libzip-dev；vcpkg：vcpkg install libzip）");
#if LYCLIP_HAVE_FREEXL
    } else if (xls && libs.xls) {
        // The .xls reader can be built in and still report a problem of its own; that text is then
        // the whole answer.
        const QString problem = xls_helper_problem();
        own_reader = problem.isEmpty();
        if (!own_reader)
            return {problem};
#endif
    } else if (xls) {
        hints << QStringLiteral(
            "缺少 .xls 读取组件 FreeXL（读取 .xls 文件推荐）：安装 FreeXL 后重新构建"
            "（Debian：apt install libfreexl-dev；vcpkg：vcpkg install freexl）");
    }
    // Both hints can appear together: an .xlsx without libzip on a system without COM gives two.
    if (!own_reader && !platform::_mm_com_available())
        hints << QStringLiteral("%1（插入邮件合并域和读取回退都需要它）")
                     .arg(QString::fromStdString(platform::com_missing_message()));
    return hints;
}

}  // namespace

SuperMailMergeDialog::SuperMailMergeDialog(QWidget* parent, const QString& excel_path)
    : QDialog(parent),
      current_excel(core::strip_space(excel_path)),
      readers_(std::make_unique<QThreadPool>()) {
    // With one thread, readings run one after another in the order they were handed over. A
    // cancelled reading that is still winding down delays the next one instead of running beside
    // it.
    readers_->setMaxThreadCount(1);
    setObjectName(QStringLiteral("mmDialog"));
    setStyleSheet(QString::fromLatin1(_QSS));
    build();
    _set_status(
        QStringLiteral("提示：先“打开/编辑模板”让 Word 启动并绑定数据源；然后在 Word "
                       "把光标放到位置，双击字段即可插入合并域。"
                       "按住 Shift 粘贴可跳过 AI 清洗（与本功能无关）。"));
    if (is_file(current_excel)) {
        excel_le->setText(current_excel);
        // These three calls queue steps, and their order matters: the names fill the sheet box,
        // the guess then sets the header row for the chosen sheet, and the fields are read last,
        // from that sheet and row. Reading the fields earlier would use the row set before the
        // guess.
        _reload_sheetnames();
        _auto_header(true);
        _reload_fields();
    }
}

SuperMailMergeDialog::~SuperMailMergeDialog() {
    // The reading thread posts its result to the dialog: it must be done before the dialog
    // goes (a cancelled reading stops within a part's next few kilobytes; Excel's, through
    // COM, cannot be stopped and is waited for).
    steps_.clear();
    if (reading_)
        reading_->cancel();
    readers_->waitForDone();
    // What the reading thread left is taken under the lock it used.
    const std::lock_guard<std::mutex> lock(handover_mutex_);
    waiting_.clear();
    finished_.clear();
}

// The frame has no parent until the caller puts it into a layout. The caller adds its own rows to
// the returned layout, where they come below the title.
SuperMailMergeDialog::Card SuperMailMergeDialog::_make_card(const QString& title) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("mmCard"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("mmCardTitle"));
    layout->addWidget(label);
    return {frame, layout};
}

// Creates the widgets first and connects their signals at the end. Values set on the way, such as
// 1 in the header spin box, therefore start no reading.
void SuperMailMergeDialog::build() {
    setWindowTitle(QStringLiteral("超级邮件合并"));
    // 1000 x 680 where there is room; on a smaller screen, its work area less room for the
    // window's frame.
    const QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen =
        anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1000, 680);
    // A work area of 1280 x 760 gives 1000 x 680; one of 900 x 600 gives 860 x 540.
    resize(std::min(1000, room.width() - 40), std::min(680, room.height() - 60));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("mmHeader"));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(14, 12, 14, 12);
    header_layout->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("超级邮件合并"));
    title->setObjectName(QStringLiteral("mmTitle"));
    auto* subtitle = new QLabel(
        QStringLiteral("选择 Word 模板 + Excel 数据源 → 打开模板 → 双击字段插入真正的邮件合并域"));
    subtitle->setObjectName(QStringLiteral("mmSubtitle"));
    header_layout->addWidget(title);
    header_layout->addWidget(subtitle);
    root->addWidget(header);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    root->addWidget(splitter, 1);

    // Left: the field list.
    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(10);
    const Card fields = _make_card(QStringLiteral("字段列表"));
    auto* filter_row = new QHBoxLayout;
    search_le = new QLineEdit;
    search_le->setPlaceholderText(QStringLiteral("搜索字段（支持模糊匹配）…"));
    only_unins_cb = new QCheckBox(QStringLiteral("仅显示未插入"));
    count_lb = new QLabel(QStringLiteral("0 个字段"));
    count_lb->setStyleSheet(QStringLiteral("color: #666;"));
    filter_row->addWidget(search_le, 1);
    filter_row->addWidget(only_unins_cb);
    filter_row->addWidget(count_lb);
    fields.layout->addLayout(filter_row);

    table = new QTableWidget(0, 3);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("字段"), QStringLiteral("状态")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The cells cannot be edited because names are taken from _view_fields and not from the table;
    // an edited text would not reach Word.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    fields.layout->addWidget(table, 1);

    preview_toggle = new QToolButton;
    preview_toggle->setText(QStringLiteral("数据预览（前 5 行）"));
    preview_toggle->setCheckable(true);
    preview_toggle->setChecked(false);
    preview_toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    fields.layout->addWidget(preview_toggle);

    preview = new QTableWidget(0, 0);
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->setSelectionMode(QAbstractItemView::NoSelection);
    preview->setAlternatingRowColors(true);
    preview->verticalHeader()->setVisible(false);
    // Starts hidden, which also makes _fill_preview() skip its work until the user asks for the
    // preview.
    preview->setVisible(false);
    fields.layout->addWidget(preview);
    left_layout->addWidget(fields.frame, 1);

    // Right: data source and actions.
    auto* right = new QWidget;
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(10);

    const Card source = _make_card(QStringLiteral("数据源"));
    source.layout->addWidget(new QLabel(QStringLiteral("Word 模板")));
    auto* word_row = new QHBoxLayout;
    word_le = new QLineEdit;
    word_le->setPlaceholderText(QStringLiteral("选择 Word 模板（.doc/.docx）"));
    auto* word_browse = new QPushButton(QStringLiteral("浏览…"));
    word_row->addWidget(word_le, 1);
    word_row->addWidget(word_browse);
    source.layout->addLayout(word_row);
    source.layout->addWidget(new QLabel(QStringLiteral("Excel 数据源")));
    auto* excel_row = new QHBoxLayout;
    excel_le = new QLineEdit;
    excel_le->setPlaceholderText(QStringLiteral("选择 Excel 数据源（.xls/.xlsx/.xlsm）"));
    excel_le->setText(current_excel);
    auto* excel_browse = new QPushButton(QStringLiteral("浏览…"));
    auto* read_fields = new QPushButton(QStringLiteral("读取字段"));
    excel_row->addWidget(excel_le, 1);
    excel_row->addWidget(excel_browse);
    excel_row->addWidget(read_fields);
    source.layout->addLayout(excel_row);
    source.layout->addSpacing(6);
    auto* sheet_row = new QHBoxLayout;
    sheet_row->addWidget(new QLabel(QStringLiteral("工作表")));
    sheet_cb = new QComboBox;
    sheet_cb->setMinimumWidth(220);
    sheet_row->addWidget(sheet_cb, 1);
    sheet_row->addSpacing(10);
    sheet_row->addWidget(new QLabel(QStringLiteral("表头行")));
    header_spin = new QSpinBox;
    header_spin->setRange(1, 9999);
    header_spin->setValue(1);
    sheet_row->addWidget(header_spin);
    auto* auto_header = new QPushButton(QStringLiteral("自动识别表头"));
    sheet_row->addWidget(auto_header);
    source.layout->addLayout(sheet_row);
    info_lb = new QLabel(QStringLiteral("数据行：-    字段：-"));
    info_lb->setStyleSheet(QStringLiteral("color: #666;"));
    source.layout->addWidget(info_lb);
    right_layout->addWidget(source.frame);

    const Card actions = _make_card(QStringLiteral("操作"));
    btn_edit = new QPushButton(QStringLiteral("打开/编辑模板（绑定数据源）"));
    btn_edit->setObjectName(QStringLiteral("mmPrimary"));
    btn_insert = new QPushButton(QStringLiteral("插入选中字段"));
    actions.layout->addWidget(btn_edit);
    actions.layout->addWidget(btn_insert);
    auto* table_opts = new QHBoxLayout;
    only_unins_table_cb = new QCheckBox(QStringLiteral("表格仅插未插入"));
    only_unins_table_cb->setChecked(true);
    table_opts->addWidget(only_unins_table_cb);
    table_opts->addStretch();
    actions.layout->addLayout(table_opts);
    btn_insert_table = new QPushButton(QStringLiteral("一键插入字段表格"));
    btn_copy = new QPushButton(QStringLiteral("复制字段列表"));
    actions.layout->addWidget(btn_insert_table);
    actions.layout->addWidget(btn_copy);
    right_layout->addWidget(actions.frame);
    right_layout->addStretch();

    // The data source and the actions scroll when the screen is too low for them all (a
    // 1280 x 800 work area): the dialog keeps its layout and fits.
    right->setObjectName(QStringLiteral("mmSideBody"));
    auto* side = new QScrollArea;
    side->setObjectName(QStringLiteral("mmSide"));
    side->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar, contents wider than the area would be cut off; showEvent() sets a
    // minimum width that prevents it.
    side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    side->setWidgetResizable(true);
    side->setWidget(right);
    side_ = side;
    splitter->addWidget(left);
    splitter->addWidget(side);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* status = new QFrame;
    status->setObjectName(QStringLiteral("mmCard"));
    auto* status_layout = new QHBoxLayout(status);
    status_layout->setContentsMargins(12, 8, 12, 8);
    status_lb = new QLabel;
    status_lb->setObjectName(QStringLiteral("mmStatus"));
    status_lb->setWordWrap(true);
    status_layout->addWidget(status_lb, 1);
    reading_lb = new QLabel(QStringLiteral("正在读取工作簿…"));
    reading_lb->setObjectName(QStringLiteral("mmStatus"));
    reading_lb->hide();
    status_layout->addWidget(reading_lb);
    btn_cancel_read = new QPushButton(QStringLiteral("取消读取"));
    btn_cancel_read->hide();
    status_layout->addWidget(btn_cancel_read);
    root->addWidget(status);
    // Shown only for a reading that takes long enough to be noticed, not for every field
    // list read in milliseconds.
    reading_shown_ = new QTimer(this);
    // Fires once per start. step_done() stops it when the queue runs empty, so a single reading
    // that is back within 250 ms shows no notice.
    reading_shown_->setSingleShot(true);
    reading_shown_->setInterval(250);
    connect(reading_shown_, &QTimer::timeout, this, [this] {
        reading_lb->show();
        btn_cancel_read->show();
    });
    connect(btn_cancel_read, &QPushButton::clicked, this, &SuperMailMergeDialog::_cancel_reading);

    connect(search_le, &QLineEdit::textChanged, this, [this] { _apply_filter(); });
    connect(only_unins_cb, &QCheckBox::stateChanged, this, [this] { _apply_filter(); });
    connect(table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { _insert_by_row(row); });
    connect(preview_toggle, &QToolButton::toggled, this, &SuperMailMergeDialog::_toggle_preview);
    // Code in this class that fills the sheet box or sets the header row blocks the signals of
    // both while it does so. These two connections thus answer the user's changes and not the
    // dialog's own, which would read the same fields twice.
    connect(sheet_cb, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { _reload_fields(); });
    connect(header_spin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this] { _reload_fields(); });
    connect(word_browse, &QPushButton::clicked, this, &SuperMailMergeDialog::_choose_word);
    connect(excel_browse, &QPushButton::clicked, this, &SuperMailMergeDialog::_choose_excel);
    connect(read_fields, &QPushButton::clicked, this, &SuperMailMergeDialog::_reload_fields);
    connect(auto_header, &QPushButton::clicked, this, [this] { _auto_header(false); });
    connect(btn_edit, &QPushButton::clicked, this, &SuperMailMergeDialog::_edit_template);
    connect(btn_insert, &QPushButton::clicked, this, &SuperMailMergeDialog::_insert_selected);
    connect(btn_insert_table, &QPushButton::clicked, this, &SuperMailMergeDialog::_insert_table);
    connect(btn_copy, &QPushButton::clicked, this, &SuperMailMergeDialog::_copy_fields);
}

QString SuperMailMergeDialog::excel_text() const {
    return core::strip_space(excel_le->text());
}

// Covers the whole list, whatever the search leaves in view. The names are trimmed in the same way
// as those in _inserted, so the two can be compared.
QStringList SuperMailMergeDialog::field_names() const {
    QStringList out;
    for (const QString& f : _all_fields) {
        const QString name = core::strip_space(f);
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

void SuperMailMergeDialog::_set_status(const QString& text) {
    status_lb->setText(text);
}

void SuperMailMergeDialog::_choose_word() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择 Word 模板"), QString(),
                                     QStringLiteral("Word 文档 (*.doc *.docx)"));
    if (path.isEmpty())
        return;
    current_word = path;
    word_le->setText(path);
}

void SuperMailMergeDialog::_choose_excel() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择 Excel 数据源"), QString(),
                                     QStringLiteral("Excel Files (*.xls *.xlsx *.xlsm)"));
    // An empty path means that the file dialog was dismissed; the former choice then stays as it
    // was.
    if (path.isEmpty())
        return;
    current_excel = path;
    excel_le->setText(path);
    _reload_sheetnames();
    _auto_header(true);
    _reload_fields();
}

// A waiting step counts as reading too, even a Status step, which opens no workbook.
bool SuperMailMergeDialog::reading() const {
    return step_running_ || !steps_.empty();
}

// Begins the step at once when none is running; otherwise it waits its turn. begin runs on the GUI
// thread and must lead to a step_done(), its own or the one from _cancel_reading(), or the queue
// stands still.
void SuperMailMergeDialog::queue_step(Step step, std::function<void()> begin) {
    // A step already waiting reads the dialog's state when it begins: a second one of the
    // same kind behind it would read the same again.
    if (step != Step::Status && !steps_.empty() && steps_.back().step == step)
        return;
    // Just the last waiting step was compared, so the order is kept: Fields, Header, Fields stays
    // three steps. Turning the header row from 3 to 5 during a reading leaves a single Fields
    // step, which reads row 5.
    steps_.push_back({step, std::move(begin)});
    if (!step_running_)
        step_done();
}

// Ends the running step and begins the next, or announces the end when none is left. queue_step()
// also calls it to set an idle queue going. A step that needs no reading calls it from inside
// begin(), so calls can nest.
void SuperMailMergeDialog::step_done() {
    step_running_ = false;
    if (!steps_.empty()) {
        Queued next = std::move(steps_.front());
        steps_.pop_front();
        // Set before begin(), so that a step queued from inside it waits instead of starting
        // beside it.
        step_running_ = true;
        next.begin();  // ends with step_done(), at once or once its reading is back
        return;
    }
    // Reached when the queue is empty, so the notice stays up through a chain of steps instead of
    // flickering between them.
    reading_shown_->stop();
    reading_lb->hide();
    btn_cancel_read->hide();
    emit reading_finished();
}

namespace {

// Identifies a workbook file as it is now: its path, size and time of change.
QString file_state(const QString& path) {
    // Saving the file again changes this text, so a workbook once found too large gets a new
    // chance after it was changed.
    const QFileInfo info(path);
    return QStringLiteral("%1|%2|%3")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

}  // namespace

// Runs work on the reading thread and apply on the GUI thread, then ends the step. work must not
// touch widgets and gets copies of what it needs; apply may use them. If the file is known to be
// too large, work is not run and apply receives a default-made Result, so it must cope with one.
// The control is held jointly, so it lives until both threads have let go of it.
template <typename Result>
void SuperMailMergeDialog::read_off_thread(const QString& path,
                                           std::function<Result(ReadControl*)> work,
                                           std::function<void(Result&, ReadProblem)> apply) {
    auto control = std::make_shared<ReadControl>();
    // From here on this control stands for the current reading; a result that comes back with
    // another control is dropped.
    reading_ = control;
    if (!reading_lb->isVisible())
        reading_shown_->start();
    // Taken before the reading, so that a file replaced meanwhile is not remembered as too large
    // under its new state.
    const QString state = file_state(path);
    // Compared here because too_large_ is used on the GUI thread alone; the task carries the
    // answer as a copy.
    const bool known_too_large = state == too_large_;
    std::function<void()> task = [this, control, state, known_too_large, work = std::move(work),
                                  apply = std::move(apply)]() mutable {
        // Shared because std::function needs what it holds to be copyable, and the delivery keeps
        // the result until the GUI thread takes it.
        auto result = std::make_shared<Result>();
        // A known case still travels through the thread and the lists, so its step ends in the
        // same way as a real reading, but without opening the file.
        if (known_too_large) {
            control->report(ReadProblem::TooLarge);
        } else {
            // Excel, the reader of last resort, is reached through COM on this thread.
            platform::_mm_com_init();
            *result = work(control.get());
            platform::_mm_com_uninit();
        }
        // Back to the GUI thread through the list of finished readings, under a lock both
        // threads take, and a call that carries nothing. The dialog waits for this thread
        // before it goes, so it is still there; a call still queued when it goes is dropped
        // with it.
        {
            const std::lock_guard<std::mutex> lock(handover_mutex_);
            finished_.push_back([this, control, state, result, apply = std::move(apply)] {
                // After a cancel, reading_ is empty or belongs to a later reading. Going on to
                // step_done() would end that later reading's step too early.
                if (reading_ != control)
                    return;  // cancelled: _cancel_reading() has ended the step
                reading_.reset();
                const ReadProblem problem = control->problem();
                if (problem == ReadProblem::TooLarge)
                    too_large_ = state;
                // step_running_ is still set while apply runs, so a step queued from there waits
                // for the step_done() below.
                apply(*result, problem);
                step_done();
            });
        }
        // Qt looks the method up by name at run time, so renaming take_finished() without changing
        // this text would still compile but leave the results undelivered.
        QMetaObject::invokeMethod(this, "take_finished", Qt::QueuedConnection);
    };
    // To the reading thread the same way: the task through a list under the lock, the pool
    // given a call that holds nothing but the dialog.
    {
        const std::lock_guard<std::mutex> lock(handover_mutex_);
        waiting_.push_back(std::move(task));
    }
    // The task is in the list before the pool is told, so the thread finds it there.
    readers_->start([this] { run_waiting(); });
}

// Runs on the reading thread. Each call takes one task, matching the one start() made for it, and
// the front of the list is the oldest.
void SuperMailMergeDialog::run_waiting() {
    std::function<void()> task;
    {
        const std::lock_guard<std::mutex> lock(handover_mutex_);
        if (waiting_.empty())
            return;
        task = std::move(waiting_.front());
        waiting_.pop_front();
    }
    // Run after the lock is released: the task takes the same mutex to hand over its result, and a
    // std::mutex must not be locked twice by one thread.
    task();
}

void SuperMailMergeDialog::take_finished() {
    std::vector<std::function<void()>> finished;
    {
        const std::lock_guard<std::mutex> lock(handover_mutex_);
        finished.swap(finished_);
    }
    // Delivered without the lock, because a delivery ends its step and may start the next reading,
    // which locks the mutex again. One call empties the list, so a later queued call may find
    // nothing to do.
    for (const auto& deliver : finished)
        deliver();
}

// An empty answer means that there is nothing particular to tell, and the caller falls back on its
// own message.
QString SuperMailMergeDialog::problem_text(ReadProblem problem) {
    switch (problem) {
        case ReadProblem::TooLarge:
            return QStringLiteral(
                "工作簿过大，无法读取：其中的内容超出了任何正常工作簿的大小（文件可能已损坏或被"
                "故意构造），已停止读取。请在 Excel 中打开并另存为新文件后再试。");
        case ReadProblem::Cancelled:
            return QStringLiteral("已取消读取工作簿。");
        case ReadProblem::Unreadable:
        case ReadProblem::None:
            break;
    }
    return {};
}

// Returns without waiting for the reading thread, which notices the request later; its result is
// then dropped on arrival. With nothing running or waiting, this changes nothing and emits no
// signal.
void SuperMailMergeDialog::_cancel_reading() {
    // Emptied first, or the step_done() below would begin the next waiting step.
    steps_.clear();
    if (reading_) {
        reading_->cancel();
        reading_.reset();
        _set_status(problem_text(ReadProblem::Cancelled));
    }
    if (step_running_)
        step_done();
}

// Keeps the chosen sheet if the new list has it and takes the first one otherwise: with B chosen,
// the names A, B give index 1 and C, D give index 0. No names give -1, no selection.
void SuperMailMergeDialog::set_sheet_names(const QStringList& names) {
    const QString remembered = sheet_cb->count() > 0 ? sheet_cb->currentText() : QString();
    // Without this, clear() and the new index could each queue a reading of the fields.
    const QSignalBlocker block(sheet_cb);
    sheet_cb->clear();
    sheet_cb->addItems(names);
    const int keep = remembered.isEmpty() ? -1 : names.indexOf(remembered);
    sheet_cb->setCurrentIndex(keep >= 0 ? keep : (names.isEmpty() ? -1 : 0));
}

void SuperMailMergeDialog::_reload_sheetnames() {
    queue_step(Step::Sheets, [this] {
        const QString path = excel_text();
        if (!is_file(path)) {
            const QSignalBlocker block(sheet_cb);
            sheet_cb->clear();
            step_done();
            return;
        }
        // A failed reading comes back as an empty list and empties the sheet box, which makes the
        // following step ask for the names again.
        read_off_thread<QStringList>(
            path, [path](ReadControl* c) { return _mm_excel_sheetnames(path, c); },
            [this](QStringList& names, ReadProblem) { set_sheet_names(names); });
    });
}

namespace {

// A reading that begins with the sheets' names when the sheet list has none (the first
// sheet is read then, as the list will select it).
struct SheetsFirst {
    bool names_read = false;
    QStringList names;

    // The sheet to read: `sheet`, or the first of the names read now.
    QString sheet_to_read(const QString& path, const QString& sheet, bool names_needed,
                          ReadControl* c) {
        // names_needed was settled on the GUI thread, as the sheet box must not be asked from the
        // reading thread.
        if (!names_needed)
            return sheet;
        names_read = true;
        names = _mm_excel_sheetnames(path, c);
        return names.value(0);
    }
};

struct HeaderReading : SheetsFirst {
    HeaderGuess guess;
};

struct FieldsReading : SheetsFirst {
    QStringList fields;
    ExcelPreview preview;
    QStringList hints;  // what is missing, when nothing was read
};

}  // namespace

// Guesses the header row, puts it in the spin box and shows the fields found there. The calls made
// after a file was chosen are silent: a Fields step follows them and writes the status, so a
// message from here would be replaced at once.
void SuperMailMergeDialog::_auto_header(bool silent) {
    queue_step(Step::Header, [this, silent] {
        const QString path = excel_text();
        if (!is_file(path)) {
            if (!silent)
                _set_status(QStringLiteral("请先选择有效的 Excel 文件。"));
            step_done();
            return;
        }
        const bool names_needed = sheet_cb->count() == 0;
        const QString sheet = core::strip_space(sheet_cb->currentText());
        read_off_thread<HeaderReading>(
            path,
            [path, sheet, names_needed](ReadControl* c) {
                HeaderReading out;
                const QString chosen =
                    core::strip_space(out.sheet_to_read(path, sheet, names_needed, c));
                // If this is skipped, the default guess stands: row 1 and no fields.
                if (!c->stopped())
                    out.guess = _mm_guess_header_row(path, chosen, 30, c);
                return out;
            },
            [this, silent](HeaderReading& read, ReadProblem problem) {
                if (read.names_read)
                    set_sheet_names(read.names);
                {
                    // Blocked because the fields arrive together with the guess; the spin box's
                    // signal would queue another reading for them.
                    const QSignalBlocker block(header_spin);
                    header_spin->setValue(read.guess.row > 0 ? read.guess.row : 1);
                }
                if (!read.guess.fields.isEmpty()) {
                    _all_fields = read.guess.fields;
                    _apply_filter();
                    if (!silent)
                        _set_status(QStringLiteral("已自动识别表头行：%1（字段 %2 个）")
                                        .arg(read.guess.row)
                                        .arg(read.guess.fields.size()));
                } else if (!silent) {
                    const QString why = problem_text(problem);
                    _set_status(why.isEmpty()
                                    ? QStringLiteral("未能自动识别表头，请手动调整“表头行”。")
                                    : why);
                }
            });
    });
}

// Reads the fields and the preview for the sheet and header row now set, then brings the list, the
// info line, the preview table and the status into line with them. Everything the reading needs is
// copied out of the widgets before it starts.
void SuperMailMergeDialog::_reload_fields() {
    queue_step(Step::Fields, [this] {
        const QString path = excel_text();
        current_excel = path;
        if (!is_file(path)) {
            // What an earlier workbook left in the list is removed, so that its fields cannot be
            // inserted for this path.
            _all_fields.clear();
            _apply_filter();
            info_lb->setText(QStringLiteral("数据行：-    字段：-"));
            _set_status(QStringLiteral("未选择有效的 Excel 文件。"));
            step_done();
            return;
        }
        // An empty sheet box means that no names have been read, as when a path was typed into a
        // fresh dialog. The reading then fetches them first and takes the first sheet.
        const bool names_needed = sheet_cb->count() == 0;
        const QString sheet = sheet_cb->currentText();
        const int header_row = header_spin->value();
        read_off_thread<FieldsReading>(
            path,
            [path, sheet, header_row, names_needed](ReadControl* c) {
                FieldsReading out;
                const QString chosen = out.sheet_to_read(path, sheet, names_needed, c);
                // Asked again before each part, since a cancel, or a workbook found too large, may
                // come during the part before.
                if (!c->stopped())
                    out.fields = _mm_read_excel_headers(path, chosen, header_row, c);
                if (!c->stopped())
                    out.preview = _mm_read_excel_preview(path, chosen, header_row, 5, 30, c);
                // Hints are gathered when the reading ran to its end without fields; a stopped one
                // is explained by its problem instead.
                if (out.fields.isEmpty() && !c->stopped())
                    out.hints = missing_facilities(path);
                return out;
            },
            [this](FieldsReading& read, ReadProblem problem) {
                if (read.names_read)
                    set_sheet_names(read.names);
                _all_fields = read.fields;
                info_lb->setText(QStringLiteral("数据行：%1    字段：%2")
                                     .arg(read.preview.data_rows)
                                     .arg(_all_fields.size()));
                _fill_preview(read.preview.fields, read.preview.rows);
                _apply_filter();
                if (_all_fields.isEmpty()) {
                    QString extra = problem_text(problem);
                    // Goes from the exact cause to the general: the reported problem, then what is
                    // missing, then plain advice.
                    if (extra.isEmpty())
                        extra = read.hints.isEmpty()
                                    ? QStringLiteral("请确认表头行号正确、文件未加密/未占用。")
                                    : read.hints.join(QStringLiteral("；"));
                    _set_status(QStringLiteral("未读取到字段。%1").arg(extra));
                    return;
                }
                _set_status(
                    QStringLiteral("已读取字段：%1 个。双击字段即可插入（真实邮件合并域）。")
                        .arg(_all_fields.size()));
            });
    });
}

void SuperMailMergeDialog::_fill_preview(const QStringList& headers,
                                         const QList<QStringList>& rows) {
    // isHidden() asks whether the table itself was hidden, so one that is switched on gets filled
    // even while the dialog is not on screen. A hidden table is filled through _toggle_preview()
    // once it is wanted.
    if (preview->isHidden())
        return;
    int columns = std::min(30, static_cast<int>(headers.size()));
    if (headers.isEmpty() && !rows.isEmpty()) {
        int longest = 0;
        for (const QStringList& r : rows)
            longest = std::max(longest, static_cast<int>(r.size()));
        columns = std::min(30, longest);
    }
    preview->clear();
    preview->setRowCount(0);
    preview->setColumnCount(columns);
    QStringList labels;
    for (int c = 0; c < columns; ++c)
        labels << QStringLiteral("C%1").arg(c + 1);
    preview->setHorizontalHeaderLabels(labels);
    for (const QStringList& r : rows) {
        const int at = preview->rowCount();
        preview->insertRow(at);
        for (int c = 0; c < columns; ++c)
            preview->setItem(at, c, new QTableWidgetItem(r.value(c)));
    }
    preview->horizontalHeader()->setStretchLastSection(true);
}

void SuperMailMergeDialog::_toggle_preview(bool on) {
    // Shown before the step is queued, as _fill_preview() leaves a hidden table alone. Switching
    // it off keeps the old rows until the next filling.
    preview->setVisible(on);
    if (!on)
        return;
    queue_step(Step::Preview, [this] {
        const QString path = excel_text();
        const QString sheet = sheet_cb->currentText();
        const int header_row = header_spin->value();
        read_off_thread<ExcelPreview>(
            path,
            [path, sheet, header_row](ReadControl* c) {
                return _mm_read_excel_preview(path, sheet, header_row, 5, 30, c);
            },
            [this](ExcelPreview& data, ReadProblem) { _fill_preview(data.fields, data.rows); });
    });
}

// Rebuilds _view_fields from _all_fields; a name must pass both the search and the checkbox. The
// position kept with it is that in _all_fields, so if the search matches just the third of three
// fields, the one row shown is numbered 3.
void SuperMailMergeDialog::_apply_filter() {
    const QString key = core::strip_space(search_le->text()).toLower();
    const bool only_uninserted = only_unins_cb->isChecked();
    _view_fields.clear();
    for (int i = 0; i < _all_fields.size(); ++i) {
        const QString name = core::strip_space(_all_fields[i]);
        if (name.isEmpty())
            continue;
        if (!key.isEmpty() && !name.toLower().contains(key))
            continue;
        if (only_uninserted && _inserted.contains(name))
            continue;
        _view_fields.append({i, name});
    }
    _render_table();
}

// Table row n shows entry n of _view_fields, and _get_field_by_row() relies on this. Letting the
// table sort itself would break the link.
void SuperMailMergeDialog::_render_table() {
    table->setRowCount(0);
    for (const auto& [position, name] : _view_fields) {
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(QString::number(position + 1)));
        table->setItem(row, 1, new QTableWidgetItem(name));
        const bool done = _inserted.contains(name);
        auto* state =
            new QTableWidgetItem(done ? QStringLiteral("已插入") : QStringLiteral("未插入"));
        state->setForeground(QColor(done ? QStringLiteral("#2e7d32") : QStringLiteral("#666")));
        table->setItem(row, 2, state);
    }
    count_lb->setText(QStringLiteral("%1 个字段").arg(_view_fields.size()));
}

QString SuperMailMergeDialog::_get_field_by_row(int row) const {
    // A row outside the current view gives an empty name, which callers take as nothing to insert.
    if (row < 0 || row >= _view_fields.size())
        return QString();
    return _view_fields[row].second;
}

// Tries Word through COM first, passing both the template and the data source. If COM is not there
// or the call fails, the desktop opens the template as an ordinary file, and the data source is
// not passed along.
void SuperMailMergeDialog::_edit_template() {
    const QString tpl = core::strip_space(word_le->text());
    const QString book = excel_text();
    current_word = tpl;
    current_excel = book;
    if (!is_file(tpl)) {
        _set_status(QStringLiteral("请先选择有效的 Word 模板。"));
        return;
    }
    if (!is_file(book)) {
        _set_status(QStringLiteral("请先选择有效的 Excel 数据源。"));
        return;
    }
    bool opened = false;
    if (platform::_mm_com_available())
        opened = platform::_mm_word_open_template(native_absolute(tpl).toStdString(),
                                                  native_absolute(book).toStdString())
                     .ok;
    if (!opened &&
        !QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(tpl).absoluteFilePath()))) {
        _set_status(QStringLiteral("无法打开 Word 模板：%1")
                        .arg(QStringLiteral("系统没有能打开此文件的程序")));
        return;
    }
    _reload_fields();
    // Queued behind the fields because their step writes a status of its own; set directly, this
    // text would be replaced when the reading comes back. With no reading to end the step, it
    // calls step_done() itself.
    queue_step(Step::Status, [this] {
        _set_status(QStringLiteral(
            "模板已打开。把光标放到 Word 插入位置后：双击字段 / 点“插入选中字段”。"));
        step_done();
    });
}

void SuperMailMergeDialog::_insert_by_row(int row) {
    const QString name = _get_field_by_row(row);
    if (name.isEmpty()) {
        _set_status(QStringLiteral("字段名为空。"));
        return;
    }
    if (!insert_field(name))
        return;
    _apply_filter();
    _set_status(QStringLiteral("插入成功：") + name);
}

// Inserts one field and remembers it if that worked; on failure the status already holds the
// cause. Refreshing the table is left to the caller, since _insert_selected() still needs the row
// numbers.
bool SuperMailMergeDialog::insert_field(const QString& name) {
    const platform::Result r = platform::_mm_word_insert_field(name.toStdString());
    if (!r.ok) {
        _set_status(QString::fromStdString(r.message));
        return false;
    }
    _inserted.insert(name);
    return true;
}

void SuperMailMergeDialog::_insert_selected() {
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty()) {
        _set_status(QStringLiteral("请先选中字段（可多选）。"));
        return;
    }
    // The selection need not come in table order, and the fields should reach Word from top to
    // bottom.
    std::sort(rows.begin(), rows.end());
    int count = 0;
    for (int row : rows) {
        const QString name = _get_field_by_row(row);
        if (name.isEmpty())
            continue;
        if (!insert_field(name))
            return;
        ++count;
    }
    // Refreshed after the loop because inserted fields may be filtered out: with rows 0 and 1
    // chosen, a refresh after the first would move the third field into row 1, and it would be
    // inserted instead of the second.
    _apply_filter();
    _set_status(QStringLiteral("已插入 %1 个字段。").arg(count));
}

void SuperMailMergeDialog::_insert_table() {
    QStringList names = field_names();
    if (names.isEmpty()) {
        _set_status(QStringLiteral("字段列表为空。"));
        return;
    }
    if (only_unins_table_cb->isChecked()) {
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [this](const QString& n) { return _inserted.contains(n); }),
                    names.end());
        if (names.isEmpty()) {
            _set_status(QStringLiteral("全部字段都已插入，无需再插表格。"));
            return;
        }
    }
    std::vector<std::string> fields;
    for (const QString& n : names)
        fields.push_back(n.toStdString());
    const platform::Result r = platform::_mm_word_insert_table(fields);
    if (!r.ok) {
        _set_status(QString::fromStdString(r.message));
        return;
    }
    // The table goes to Word in one call, so its fields are marked together, and a failure marks
    // none of them.
    for (const QString& n : names)
        _inserted.insert(n);
    _apply_filter();
    _set_status(QStringLiteral("已插入字段表格（%1列）。").arg(names.size()));
}

void SuperMailMergeDialog::_copy_fields() {
    const QStringList names = field_names();
    if (names.isEmpty()) {
        _set_status(QStringLiteral("字段列表为空。"));
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        _set_status(QStringLiteral("复制失败：%1").arg(QStringLiteral("剪贴板不可用")));
        return;
    }
    // One name per line, without numbers or state.
    clipboard->setText(names.join(QLatin1Char('\n')));
    _set_status(QStringLiteral("已复制字段列表（%1 个）。").arg(names.size()));
}

// Shared by the three ways of ending the dialog. The reading is cancelled first, so that no
// waiting step fills the lists again; then the fields and the inserted marks are forgotten, and a
// dialog shown again starts without them.
void SuperMailMergeDialog::_cleanup() {
    _cancel_reading();
    _all_fields.clear();
    _view_fields.clear();
    _inserted.clear();
    if (table)
        table->setRowCount(0);
    platform::_mm_com_uninit();
}

// The vertical bar's width is added to that of the contents, so that they still fit when the bar
// appears.
void SuperMailMergeDialog::showEvent(QShowEvent* event) {
    // Never narrower than its contents: known once they are styled, at the first show.
    if (QWidget* body = side_->widget())
        side_->setMinimumWidth(body->minimumSizeHint().width() +
                               side_->verticalScrollBar()->sizeHint().width());
    QDialog::showEvent(event);
}

void SuperMailMergeDialog::closeEvent(QCloseEvent* event) {
    _cleanup();
    QDialog::closeEvent(event);
}

// The Escape key reaches reject() directly, so the clean-up cannot rest on closeEvent() alone.
void SuperMailMergeDialog::reject() {
    _cleanup();
    QDialog::reject();
}

void SuperMailMergeDialog::accept() {
    _cleanup();
    QDialog::accept();
}

}  // namespace plugins
