#include "plugins/mail_merge_dialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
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
    if (xlsx && libs.xlsx) {
        own_reader = true;
    } else if (xlsx) {
        hints << QStringLiteral(
            "缺少 .xlsx 读取组件 libzip（读取 .xlsx/.xlsm 文件推荐）：安装 libzip 后重新构建"
            "（Debian：apt install libzip-dev；vcpkg：vcpkg install libzip）");
#if LYCLIP_HAVE_FREEXL
    } else if (xls && libs.xls) {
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
    if (!own_reader && !platform::_mm_com_available())
        hints << QStringLiteral("%1（插入邮件合并域和读取回退都需要它）")
                     .arg(QString::fromStdString(platform::com_missing_message()));
    return hints;
}

}  // namespace

SuperMailMergeDialog::SuperMailMergeDialog(QWidget* parent, const QString& excel_path)
    : QDialog(parent), current_excel(core::strip_space(excel_path)) {
    setObjectName(QStringLiteral("mmDialog"));
    setStyleSheet(QString::fromLatin1(_QSS));
    build();
    _set_status(
        QStringLiteral("提示：先“打开/编辑模板”让 Word 启动并绑定数据源；然后在 Word "
                       "把光标放到位置，双击字段即可插入合并域。"
                       "按住 Shift 粘贴可跳过 AI 清洗（与本功能无关）。"));
    if (is_file(current_excel)) {
        excel_le->setText(current_excel);
        _reload_sheetnames();
        _auto_header(true);
        _reload_fields();
    }
}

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

void SuperMailMergeDialog::build() {
    setWindowTitle(QStringLiteral("超级邮件合并"));
    // 1000 x 680 where there is room; on a smaller screen, its work area less room for the
    // window's frame.
    const QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen =
        anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1000, 680);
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
    root->addWidget(status);

    connect(search_le, &QLineEdit::textChanged, this, [this] { _apply_filter(); });
    connect(only_unins_cb, &QCheckBox::stateChanged, this, [this] { _apply_filter(); });
    connect(table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { _insert_by_row(row); });
    connect(preview_toggle, &QToolButton::toggled, this, &SuperMailMergeDialog::_toggle_preview);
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
    if (path.isEmpty())
        return;
    current_excel = path;
    excel_le->setText(path);
    _reload_sheetnames();
    _auto_header(true);
    _reload_fields();
}

void SuperMailMergeDialog::_reload_sheetnames() {
    const QString path = excel_text();
    if (!is_file(path)) {
        const QSignalBlocker block(sheet_cb);
        sheet_cb->clear();
        return;
    }
    const QStringList names = _mm_excel_sheetnames(path);
    const QString remembered = sheet_cb->count() > 0 ? sheet_cb->currentText() : QString();
    const QSignalBlocker block(sheet_cb);
    sheet_cb->clear();
    sheet_cb->addItems(names);
    const int keep = remembered.isEmpty() ? -1 : names.indexOf(remembered);
    sheet_cb->setCurrentIndex(keep >= 0 ? keep : (names.isEmpty() ? -1 : 0));
}

void SuperMailMergeDialog::_auto_header(bool silent) {
    const QString path = excel_text();
    if (!is_file(path)) {
        if (!silent)
            _set_status(QStringLiteral("请先选择有效的 Excel 文件。"));
        return;
    }
    if (sheet_cb->count() == 0)
        _reload_sheetnames();
    const QString sheet = core::strip_space(sheet_cb->currentText());
    const HeaderGuess guess = _mm_guess_header_row(path, sheet, 30);
    {
        const QSignalBlocker block(header_spin);
        header_spin->setValue(guess.row > 0 ? guess.row : 1);
    }
    if (!guess.fields.isEmpty()) {
        _all_fields = guess.fields;
        _apply_filter();
        if (!silent)
            _set_status(QStringLiteral("已自动识别表头行：%1（字段 %2 个）")
                            .arg(guess.row)
                            .arg(guess.fields.size()));
    } else if (!silent) {
        _set_status(QStringLiteral("未能自动识别表头，请手动调整“表头行”。"));
    }
}

void SuperMailMergeDialog::_reload_fields() {
    const QString path = excel_text();
    current_excel = path;
    if (!is_file(path)) {
        _all_fields.clear();
        _apply_filter();
        info_lb->setText(QStringLiteral("数据行：-    字段：-"));
        _set_status(QStringLiteral("未选择有效的 Excel 文件。"));
        return;
    }
    if (sheet_cb->count() == 0)
        _reload_sheetnames();
    const QString sheet = sheet_cb->currentText();
    const int header_row = header_spin->value();
    _all_fields = _mm_read_excel_headers(path, sheet, header_row);
    const ExcelPreview data = _mm_read_excel_preview(path, sheet, header_row, 5, 30);
    info_lb->setText(
        QStringLiteral("数据行：%1    字段：%2").arg(data.data_rows).arg(_all_fields.size()));
    _fill_preview(data.fields, data.rows);
    if (_all_fields.isEmpty()) {
        const QStringList hints = missing_facilities(path);
        const QString extra = hints.isEmpty()
                                  ? QStringLiteral("请确认表头行号正确、文件未加密/未占用。")
                                  : hints.join(QStringLiteral("；"));
        _apply_filter();
        _set_status(QStringLiteral("未读取到字段。%1").arg(extra));
        return;
    }
    _apply_filter();
    _set_status(QStringLiteral("已读取字段：%1 个。双击字段即可插入（真实邮件合并域）。")
                    .arg(_all_fields.size()));
}

void SuperMailMergeDialog::_fill_preview(const QStringList& headers,
                                         const QList<QStringList>& rows) {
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
    preview->setVisible(on);
    if (!on)
        return;
    const ExcelPreview data =
        _mm_read_excel_preview(excel_text(), sheet_cb->currentText(), header_spin->value(), 5, 30);
    _fill_preview(data.fields, data.rows);
}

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
    if (row < 0 || row >= _view_fields.size())
        return QString();
    return _view_fields[row].second;
}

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
    _set_status(
        QStringLiteral("模板已打开。把光标放到 Word 插入位置后：双击字段 / 点“插入选中字段”。"));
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
    clipboard->setText(names.join(QLatin1Char('\n')));
    _set_status(QStringLiteral("已复制字段列表（%1 个）。").arg(names.size()));
}

void SuperMailMergeDialog::_cleanup() {
    _all_fields.clear();
    _view_fields.clear();
    _inserted.clear();
    if (table)
        table->setRowCount(0);
    platform::_mm_com_uninit();
}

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

void SuperMailMergeDialog::reject() {
    _cleanup();
    QDialog::reject();
}

void SuperMailMergeDialog::accept() {
    _cleanup();
    QDialog::accept();
}

}  // namespace plugins
