/*
 * Builds a settings window, a navigation list beside a stack of pages, and fills its controls from
 * the settings that are current when it is constructed. The page builders run inside the
 * constructor and create the controls that the later code reads without checking, so every page
 * has to be built before anything is gathered or enabled. Edits to the form stay in the widgets
 * until save_setting() lays them over the service's current settings and writes the result. The
 * autostart switch and the Win+V buttons act on the system at once and take no part in that save.
 * A sync or a restart is only asked for, through signals.
 */
#include "ui/settings_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>

#include <utility>

#include "core/log.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/win_v.h"
#include "settings/search_presets.h"
#include "settings/settings_form.h"
#include "settings/settings_service.h"
#include "ui/dialogs.h"
#include "ui/group_page.h"
#include "ui/settings_blocks.h"
#include "ui/switch_button.h"

namespace ui {
namespace {

// The names after '#' are object names, so a rule reaches a widget only while its objectName is
// spelled the same here and in the code. The constructor sets the sheet on the window, and child
// widgets inherit it, including the restart question box. The arrow image is given by a relative
// path and is therefore looked up from the process's working directory.
const char* const kStyle = R"(
QWidget#SettingsRoot { background: #f6f7fb; color: #111; font-size: 13px; }
QListWidget#NavList { background: transparent; border: none; outline: none; }
QListWidget#NavList::item { padding: 10px 10px; margin: 2px 6px; border-radius: 10px; }
QListWidget#NavList::item:hover { background: rgba(0,0,0,0.06); }
QListWidget#NavList::item:selected { background: rgba(45,125,255,0.16); color: #111; }
QFrame#Card { background: #ffffff; border: 1px solid rgba(0,0,0,0.08); border-radius: 14px; }
QLabel#CardTitle { font-size: 14px; font-weight: 600; }
QLabel#PageTitle { font-size: 16px; font-weight: 600; color: rgba(0,0,0,0.90); }
QLabel#Hint { color: rgba(0,0,0,0.55); font-size: 12px; }
QLineEdit, QComboBox {
    background: #ffffff; border: 1px solid rgba(0,0,0,0.12); border-radius: 10px; padding: 7px 10px;
}
QLineEdit:focus, QComboBox:focus { border: 1px solid rgba(45,125,255,0.65); }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px; border: none; }
QComboBox::down-arrow { image: url(./icon/down.png); width: 12px; height: 12px; }
QListWidget#GroupList { background: #ffffff; border: 1px solid rgba(0,0,0,0.10); border-radius: 10px; padding: 4px; }
QListWidget#GroupList::item { padding: 6px 8px; border-radius: 8px; }
QListWidget#GroupList::item:selected { background: rgba(45,125,255,0.16); color: #111; }
QPushButton {
    background: rgba(0,0,0,0.04); color: #111; border: 1px solid rgba(0,0,0,0.08);
    border-radius: 10px; padding: 6px 14px;
}
QPushButton:hover { background: rgba(0,0,0,0.07); }
QPushButton:disabled { color: rgba(0,0,0,0.35); background: rgba(0,0,0,0.02); }
QLineEdit:disabled { color: rgba(0,0,0,0.45); background: #f3f4f7; }
QPushButton#PrimaryBtn {
    background: rgb(45,125,255); color: white; border: none; border-radius: 12px;
    padding: 10px 18px; font-weight: 600;
}
QPushButton#PrimaryBtn:hover { background: rgb(35,110,240); }
QPushButton#PrimaryBtn:pressed { background: rgb(28,95,220); }
QPushButton#PrimaryBtn:disabled { background: rgba(45,125,255,0.35); color: rgba(255,255,255,0.85); }
QPushButton#GhostBtn {
    background: rgba(0,0,0,0.04); color: #111; border: 1px solid rgba(0,0,0,0.08);
    border-radius: 12px; padding: 10px 18px;
}
QPushButton#GhostBtn:hover { background: rgba(0,0,0,0.06); }
QMessageBox#restartQuestion { background: #f6f6f6; font-family: "Segoe UI"; font-size: 12px; }
QMessageBox#restartQuestion QLabel { color: #111; }
QMessageBox#restartQuestion QPushButton {
    min-width: 92px; padding: 7px 14px; border-radius: 10px;
    border: 1px solid rgba(0,0,0,0.12); background: rgba(255,255,255,0.85);
}
QMessageBox#restartQuestion QPushButton:hover { background: rgba(0,0,0,0.04); }
QMessageBox#restartQuestion QPushButton:pressed { background: rgba(0,0,0,0.08); }
QMessageBox#restartQuestion QPushButton#restartNow {
    background: #2563eb; color: white; border: 1px solid rgba(0,0,0,0.10);
}
QMessageBox#restartQuestion QPushButton#restartNow:hover { background: #1d4ed8; }
QMessageBox#restartQuestion QPushButton#restartNow:pressed { background: #1e40af; }
)";

// Returns the page and hands its column back through `layout`, which must not be null. The layout
// belongs to the page. Its margins are zero because the window's root layout already supplies the
// outer ones, and the spacing of 12 separates the cards.
QWidget* page_container(QWidget* parent, QVBoxLayout** layout) {
    auto* page = new QWidget(parent);
    *layout = new QVBoxLayout(page);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(12);
    return page;
}

// Decodes the string as UTF-8, which is what QString::fromStdString() expects.
QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// `service` is read in the initialiser list, so it must not be null, and it must outlive the
// window because saving uses it again. shown_ supplies the starting state of the controls; the
// save starts from service_->current() instead, so that values changed elsewhere in the meantime
// are kept.
Settings::Settings(store::HistoryStore* store, settings::SettingsService* service, QWidget* parent)
    : QWidget(parent), service_(service), shown_(service->current()) {
    setObjectName(QStringLiteral("SettingsRoot"));
    // A subclass of QWidget does not paint a background from a style sheet unless this attribute
    // is set, and the #SettingsRoot background would not show.
    setAttribute(Qt::WA_StyledBackground, true);
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::Tool);
    setWindowTitle(QStringLiteral("设置"));
    resize(820, 700);
    setMinimumSize(760, 620);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move((area.width() - 820) / 2, (area.height() - 700) / 2);
    }

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);

    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    nav = new QListWidget(this);
    nav->setObjectName(QStringLiteral("NavList"));
    nav->setFixedWidth(170);
    nav->setSpacing(2);
    nav->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    nav->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    nav->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The order is significant: the row number of an entry is used as the index of its page in the
    // stack.
    const std::pair<const char*, QStyle::StandardPixmap> entries[] = {
        {"常规", QStyle::SP_FileDialogDetailedView}, {"快捷键", QStyle::SP_DialogYesButton},
        {"插件", QStyle::SP_ComputerIcon},           {"分组", QStyle::SP_FileDialogListView},
        {"云同步", QStyle::SP_BrowserReload},        {"关于", QStyle::SP_MessageBoxInformation},
    };
    for (const auto& [label, icon] : entries) {
        auto* item =
            new QListWidgetItem(style()->standardIcon(icon), QString::fromUtf8(label), nav);
        item->setSizeHint(QSize(150, 40));
    }
    left->addWidget(nav);
    root->addLayout(left);

    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    stack = new QStackedWidget(this);
    // Pages go in by the order of the navigation entries. Row 3, for example, is the groups entry
    // and index 3 is the page from _page_groups(). A page added or moved here needs the same
    // change in `entries`, or the list opens the wrong page.
    stack->addWidget(_page_general());
    stack->addWidget(_page_hotkey());
    stack->addWidget(_page_plugins());
    stack->addWidget(_page_groups(store));
    stack->addWidget(_page_cloud());
    stack->addWidget(_page_about());
    right->addWidget(stack, 1);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    btn_close = new QPushButton(QStringLiteral("关闭"), this);
    btn_close->setObjectName(QStringLiteral("GhostBtn"));
    save_button = new QPushButton(QStringLiteral("保存并重启"), this);
    save_button->setObjectName(QStringLiteral("PrimaryBtn"));
    footer->addWidget(btn_close);
    footer->addWidget(save_button);
    right->addLayout(footer);
    root->addLayout(right, 1);

    connect(nav, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    connect(btn_close, &QPushButton::clicked, this, &QWidget::close);
    connect(save_button, &QPushButton::clicked, this, [this] { save_setting(); });
    // Comes after the connections, so the first selection takes the same path as a click: the row
    // changes from none to 0 and the stack is told to show page 0.
    nav->setCurrentRow(0);
    // Each control is found by its name (tests, tools). Those the style sheet addresses
    // keep its names: the navigation ("NavList"), the buttons ("GhostBtn", "PrimaryBtn" for
    // the footer's and the cloud page's) and the hints ("Hint").
    const std::pair<QObject*, const char*> controls[] = {
        {stack, "stack"},
        {autostart_sw, "autostart_sw"},
        {autoshow_sw, "autoshow_sw"},
        {close_without_exit_sw, "close_without_exit_sw"},
        {edge_auto_hide_sw, "edge_auto_hide_sw"},
        {format_status_sw, "format_status_sw"},
        {show_image_list_sw, "show_image_list_sw"},
        {quick_delete_list_sw, "quick_delete_list_sw"},
        {quick_search_button_sw, "quick_search_button_sw"},
        {group_enable_sw, "group_enable_sw"},
        {maxdata_num, "maxdata_num"},
        {wk, "wk"},
        {vk, "vk"},
        {btn_block_win_v, "btn_block_win_v"},
        {btn_restore_win_v, "btn_restore_win_v"},
        {btn_restart_explorer, "btn_restart_explorer"},
        {excel_copy_as_text_sw, "excel_copy_as_text_sw"},
        {plugin_quick_search_sw, "plugin_quick_search_sw"},
        {search_engine_cb, "search_engine_cb"},
        {search_template_le, "search_template_le"},
        {plugin_ai_clean_sw, "plugin_ai_clean_sw"},
        {plugin_super_mailmerge_sw, "plugin_super_mailmerge_sw"},
        {group_page, "group_page"},
        {sync_enable_sw, "sync_enable_sw"},
        {url_le, "url_le"},
        {user_le, "user_le"},
        {pwd_le, "pwd_le"},
        {dir_le, "dir_le"},
        {mode_group, "mode_group"},
        {rb_upload, "rb_upload"},
        {rb_download, "rb_download"},
        {rb_sync, "rb_sync"}};
    // Replaces whatever name a control had, so a control that a '#' rule of the style sheet
    // addresses must not be put in the table. The pointers are used unchecked, which is why this
    // runs after all the page builders.
    for (const auto& [control, name] : controls)
        control->setObjectName(QString::fromLatin1(name));
    // Set once the names are final. A widget does not pick up '#' rules by itself when it is
    // renamed after it has been styled.
    setStyleSheet(QString::fromUtf8(kStyle));
}

// ---------------------------------------------------------------------------------------
// General and about pages

QWidget* Settings::_page_general() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = page_container(this, &layout);
    const auto switch_for = [&](bool on) { return new SwitchButton(on, page); };

    QFrame* start = _make_card(QStringLiteral("启动与显示"), page);
    // The starting state is read from the system and not from shown_, as autostart is not among
    // the values that edited() collects.
    autostart_sw = new SwitchButton(is_autostart_enabled(), page);
    // Takes effect on each toggle, without the save button, so closing the window does not undo
    // it. The connection is made after the switch has its starting state, so building the page
    // does not write anything.
    connect(autostart_sw, &SwitchButton::toggled, this, [](bool on) { set_autostart(on); });
    _add_row(start, QStringLiteral("开机自启动"), QStringLiteral("登录后自动运行程序"),
             autostart_sw);
    autoshow_sw = switch_for(shown_.autoshow);
    _add_row(start, QStringLiteral("启动自动显示"), QStringLiteral("程序启动后自动弹出主窗口"),
             autoshow_sw);
    close_without_exit_sw = switch_for(shown_.close_without_exit);
    _add_row(start, QStringLiteral("关闭到托盘"), QStringLiteral("点关闭按钮时仅隐藏，不退出程序"),
             close_without_exit_sw);
    edge_auto_hide_sw = switch_for(shown_.edge_auto_hide);
    _add_row(start, QStringLiteral("贴边自动隐藏"),
             QStringLiteral("窗口贴到屏幕边缘后，鼠标离开时自动隐藏；将鼠标移到边缘可恢复"),
             edge_auto_hide_sw);
    layout->addWidget(start);

    QFrame* lists = _make_card(QStringLiteral("列表行为"), page);
    format_status_sw = switch_for(shown_.format_status);
    _add_row(lists, QStringLiteral("复制时自动格式化"),
             QStringLiteral("对文本进行基础清洗/格式化（如去多余空行）"), format_status_sw);
    show_image_list_sw = switch_for(shown_.show_image_list);
    _add_row(lists, QStringLiteral("显示图片记录"),
             QStringLiteral("列表中展示图片类型记录（可能略增内存）"), show_image_list_sw);
    quick_delete_list_sw = switch_for(shown_.quick_delete_list);
    _add_row(lists, QStringLiteral("列表悬浮删除按钮"),
             QStringLiteral("鼠标移入时显示删除按钮，快速清理记录"), quick_delete_list_sw);
    quick_search_button_sw = switch_for(shown_.quick_search_button);
    _add_row(lists, QStringLiteral("列表快速搜索按钮"), QStringLiteral("在列表顶部显示搜索入口"),
             quick_search_button_sw);
    group_enable_sw = new SwitchButton(shown_.grouping_enable, page);
    _add_row(lists, QStringLiteral("启用分组功能"),
             QStringLiteral("允许：顶部标签右键按分组筛选；列表右键可将记录加入分组"),
             group_enable_sw);
    layout->addWidget(lists);

    QFrame* storage = _make_card(QStringLiteral("存储"), page);
    maxdata_num = new QComboBox(page);
    for (const std::string& choice : settings::MAXDATA_CHOICES())
        maxdata_num->addItem(text(choice));
    const QString stored = QString::number(shown_.maxdata);
    // findText() compares the whole text and gives -1 when there is no match. With a stored limit
    // of 1234 that is not a choice, the number is appended and `at` becomes the index of that last
    // entry.
    int at = maxdata_num->findText(stored);
    if (at < 0 && !stored.isEmpty()) {
        // A hand-edited limit outside the choices is shown as it is and kept on save
        // unless the user picks another.
        maxdata_num->addItem(stored);
        at = maxdata_num->count() - 1;
    }
    maxdata_num->setCurrentIndex(std::max(0, at));
    _add_row(storage, QStringLiteral("最大保存条数"), QStringLiteral("超出后将自动淘汰最旧记录"),
             maxdata_num);
    layout->addWidget(storage);
    layout->addStretch(1);
    // The scroll area takes over ownership of the page. The caller puts the area, not the page,
    // into the stack.
    return _wrap_scroll(page, this);
}

QWidget* Settings::_page_about() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = page_container(this, &layout);
    QFrame* card = _make_card(QStringLiteral("关于"), page);
    card->layout()->addWidget(new QLabel(QStringLiteral("软件名称：澜钥剪贴"), card));
    card->layout()->addWidget(new QLabel(QStringLiteral("软件版本：4.0.0"), card));
    auto* site = new QLabel(
        QStringLiteral("软件官网：<a href=\"%1\">%1</a>").arg(QLatin1String(HOME_PAGE)), card);
    site->setObjectName(QStringLiteral("homePage"));
    site->setTextFormat(Qt::RichText);
    // The label opens the link in the system's browser by itself, so no handler for linkActivated
    // is needed. The browser-style interaction flags below make the link reachable by mouse and
    // keyboard.
    site->setOpenExternalLinks(true);
    site->setTextInteractionFlags(Qt::TextBrowserInteraction);
    card->layout()->addWidget(site);
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

// ---------------------------------------------------------------------------------------
// Hotkey page and the Win+V card

QWidget* Settings::_page_hotkey() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = page_container(this, &layout);
    QFrame* card = _make_card(QStringLiteral("快捷键管理"), page);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    wk = new QComboBox(card);
    for (const std::string& m : settings::HOTKEY_MODIFIER_CHOICES())
        wk->addItem(text(m));
    vk = new QComboBox(card);
    for (const std::string& k : settings::HOTKEY_KEY_CHOICES())
        vk->addItem(text(k));
    // Yields one index for each box, so the boxes have to hold the choices unsorted and complete,
    // just as the two loops above add them.
    const settings::HotkeyChoice choice = settings::hotkey_choice(shown_.hotkey);
    wk->setCurrentIndex(choice.modifier);
    vk->setCurrentIndex(choice.key);
    row->addWidget(new QLabel(QStringLiteral("修饰键"), card));
    row->addWidget(wk, 1);
    row->addSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("按键"), card));
    row->addWidget(vk, 1);
    // addLayout() belongs to QBoxLayout and is not available through the QLayout pointer that
    // layout() returns. The cast holds because _make_card() gives its frame a QVBoxLayout; the
    // other casts of this kind rest on the same fact.
    static_cast<QVBoxLayout*>(card->layout())->addLayout(row);
    hk_preview = new QLabel(card);
    hk_preview->setObjectName(QStringLiteral("Hint"));
    card->layout()->addWidget(hk_preview);
    connect(wk, &QComboBox::currentTextChanged, this, &Settings::_update_preview);
    connect(vk, &QComboBox::currentTextChanged, this, &Settings::_update_preview);
    // The boxes were set before the signals were connected, so no change has reached the preview
    // yet and the first text has to be made by hand. hk_preview must exist by now.
    _update_preview();
    layout->addWidget(card);
    layout->addWidget(win_v_card(page));
    layout->addStretch(1);
    return page;
}

// Works from the texts the boxes show, the same input that edited() turns into the stored hotkey,
// so the preview follows the selection before anything is saved.
void Settings::_update_preview() {
    hk_preview->setText(text(settings::hotkey_preview(wk->currentText().toStdString(),
                                                      vk->currentText().toStdString())));
}

QFrame* Settings::win_v_card(QWidget* parent) {
    QFrame* card = _make_card(QStringLiteral("系统剪贴板历史（Win+V）"), parent);
    auto* hint = new QLabel(QStringLiteral("可屏蔽/恢复系统 Win+V（剪贴板历史）快捷键。"
                                           "修改注册表后通常需要重启资源管理器或注销后生效。"),
                            card);
    hint->setObjectName(QStringLiteral("Hint"));
    hint->setWordWrap(true);
    card->layout()->addWidget(hint);
    clip_win_v_status = new QLabel(card);
    clip_win_v_status->setObjectName(QStringLiteral("Hint"));
    card->layout()->addWidget(clip_win_v_status);
    auto* row = new QHBoxLayout;
    btn_block_win_v = new QPushButton(QStringLiteral("屏蔽 Win+V"), card);
    btn_restore_win_v = new QPushButton(QStringLiteral("恢复 Win+V"), card);
    btn_restart_explorer = new QPushButton(QStringLiteral("重启资源管理器"), card);
    row->addWidget(btn_block_win_v);
    row->addWidget(btn_restore_win_v);
    row->addStretch(1);
    row->addWidget(btn_restart_explorer);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(row);
    connect(btn_block_win_v, &QPushButton::clicked, this, &Settings::_do_disable_win_v);
    connect(btn_restore_win_v, &QPushButton::clicked, this, &Settings::_do_restore_win_v);
    connect(btn_restart_explorer, &QPushButton::clicked, this, &Settings::_restart_explorer_now);
    // Sets the label and enables or disables all three buttons, so it can only run once they have
    // been created.
    _refresh_clip_status();
    return card;
}

// Reads the system's value again on each call and keeps no copy, so the status shows what is
// stored now. No value at all means the setting is unavailable: the three buttons are disabled and
// the label says so. A value that is present but empty still counts as available.
void Settings::_refresh_clip_status() {
    const auto value = platform::_get_disabled_hotkeys_text();
    for (QPushButton* b : {btn_block_win_v, btn_restore_win_v, btn_restart_explorer})
        b->setEnabled(value.has_value());
    if (!value) {
        clip_win_v_status->setText(QStringLiteral("当前状态：仅 Windows 可用"));
        return;
    }
    clip_win_v_status->setText(platform::win_v_blocked(*value)
                                   ? QStringLiteral("当前状态：已屏蔽 Win+V")
                                   : QStringLiteral("当前状态：未屏蔽 Win+V"));
}

namespace {

// Shared ending of both Win+V actions. On success `done` is joined with the advice that a restart
// of Explorer or a new logon may be needed; on failure the platform's own message is shown, or a
// general one when it is empty. The boxes are modal, so the call returns only after the user
// closes them.
void report_win_v_write(QWidget* parent, const platform::Result& result, const QString& done) {
    if (result.ok) {
        QMessageBox::information(
            parent, QStringLiteral("已应用"),
            done + QStringLiteral("\n如未生效，可点击“重启资源管理器”，或注销/重启系统。"));
        return;
    }
    QMessageBox::warning(
        parent, QStringLiteral("失败"),
        result.message.empty() ? QStringLiteral("写入失败") : text(result.message));
}

}  // namespace

// Reads, changes and writes the whole text in one go. The new text is built from what is stored at
// the moment of the click and not from what the card last displayed. Without a value there is
// nothing to change, and the method returns without a message.
void Settings::_do_disable_win_v() {
    const auto value = platform::_get_disabled_hotkeys_text();
    if (!value)
        return;
    const platform::Result result =
        platform::_set_disabled_hotkeys_text(platform::with_win_v_blocked(*value));
    // The status is refreshed before the report because the report blocks: the label behind the
    // box then already shows the new state. After a failed write the label keeps what it said.
    if (result.ok)
        _refresh_clip_status();
    report_win_v_write(this, result, QStringLiteral("已写入设置：屏蔽 Win+V。"));
}

// The counterpart of _do_disable_win_v(), with the same order: fresh read, write, status, then
// report. A change to one of them usually belongs in the other as well.
void Settings::_do_restore_win_v() {
    const auto value = platform::_get_disabled_hotkeys_text();
    if (!value)
        return;
    const platform::Result result =
        platform::_set_disabled_hotkeys_text(platform::with_win_v_restored(*value));
    if (result.ok)
        _refresh_clip_status();
    report_win_v_write(this, result, QStringLiteral("已写入设置：恢复 Win+V。"));
}

void Settings::_restart_explorer_now() {
    if (!platform::_get_disabled_hotkeys_text())
        return;  // not Windows
    // A true result is reported only as an attempt, and the message tells the user what to do if
    // the taskbar does not come back.
    if (!platform::restart_explorer()) {
        QMessageBox::warning(this, QStringLiteral("失败"),
                             QStringLiteral("重启资源管理器失败，请手动注销/重启系统。"));
        return;
    }
    QMessageBox::information(
        this, QStringLiteral("已执行"),
        QStringLiteral("已尝试重启资源管理器。若任务栏未恢复，可手动注销或重启系统。"));
}

// ---------------------------------------------------------------------------------------
// Plug-ins, groups and cloud pages

QWidget* Settings::_page_plugins() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = page_container(this, &layout);
    const settings::PluginSettings& plugins = shown_.plugins;

    QFrame* clip = _make_card(QStringLiteral("剪贴板增强"), page);
    excel_copy_as_text_sw = new SwitchButton(shown_.excel_copy_as_text, page);
    _add_row(clip, QStringLiteral("Excel复制自动转文本"),
             QStringLiteral("复制 Excel/WPS 单元格或区域时优先按纯文本保存，避免被识别为图片"),
             excel_copy_as_text_sw);
    layout->addWidget(clip);

    QFrame* search = _make_card(QStringLiteral("右键快速搜索"), page);
    plugin_quick_search_sw = new SwitchButton(plugins.quick_search, page);
    _add_row(search, QStringLiteral("启用"),
             QStringLiteral("右键菜单/按 H 对当前选中记录发起网页搜索"), plugin_quick_search_sw);
    search_engine_cb = new QComboBox(page);
    // The label is what the user sees and the key goes in as item data. Selection, template lookup
    // and saving go by the key, so a label can be reworded without touching stored settings.
    for (const auto& preset : settings::SEARCH_ENGINE_PRESETS())
        search_engine_cb->addItem(text(preset.label), text(preset.key));
    // Two fallbacks follow. A blank engine, such as "  ", becomes the default of a freshly
    // constructed PluginSettings. A key that matches no preset makes findData() return -1, which
    // std::max turns into 0, the first entry.
    QString engine = text(plugins.search_engine).trimmed();
    if (engine.isEmpty())
        engine = text(settings::PluginSettings().search_engine);
    search_engine_cb->setCurrentIndex(std::max(0, search_engine_cb->findData(engine)));
    _add_row(search, QStringLiteral("搜索引擎"), QStringLiteral("默认：澜钥搜索"),
             search_engine_cb);
    search_template_le = new QLineEdit(page);
    search_template_le->setPlaceholderText(
        QStringLiteral("例如：https://www.example.com/search?q={key} （必须包含 {key}）"));
    // A blank stored template is replaced by the one belonging to the engine, so the field starts
    // with something usable where the engine has a template.
    QString stored = text(plugins.search_template).trimmed();
    if (stored.isEmpty())
        stored = text(settings::engine_template(engine.toStdString()));
    search_template_le->setText(stored);
    search_template_le->setMinimumWidth(320);
    _add_row(search, QStringLiteral("自定义模板"),
             QStringLiteral("当“搜索引擎=自定义”时生效；{key} 会被替换为关键词"),
             search_template_le);
    connect(search_engine_cb, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &Settings::_apply_engine_ui);
    // Needed once by hand, as the index was set before the signal was connected. For a selection
    // other than "custom" it also overwrites the text set above, so a stored template stays in the
    // field only with the custom engine.
    _apply_engine_ui();
    layout->addWidget(search);

    QFrame* ai = _make_card(QStringLiteral("AI格式清除（自动）"), page);
    plugin_ai_clean_sw = new SwitchButton(plugins.ai_clean, page);
    _add_row(ai, QStringLiteral("启用"),
             QStringLiteral(
                 "粘贴时自动识别 AI 复制内容：去格式、合并多余空白换行（不会把所有换行都合并）。"
                 "按住 Shift 点击可跳过清洗。"),
             plugin_ai_clean_sw);
    layout->addWidget(ai);

    QFrame* merge = _make_card(QStringLiteral("超级邮件合并"), page);
    plugin_super_mailmerge_sw = new SwitchButton(plugins.super_mailmerge, page);
    _add_row(merge, QStringLiteral("启用"),
             QStringLiteral("当条目是 Excel 文件（.xls/.xlsx/.xlsm）时，右键出现“超级邮件合并”。"
                            "可读取表头字段并向当前打开的 Word 插入真正的邮件合并域。"),
             plugin_super_mailmerge_sw);
    layout->addWidget(merge);
    layout->addStretch(1);
    return _wrap_scroll(page, this);
}

// Keeps the template field in step with the engine. For a preset the field is locked and shows
// that preset's template, replacing whatever was typed. For "custom" it is unlocked and its text
// is left alone, so the template of the engine selected before becomes the starting point for
// editing.
void Settings::_apply_engine_ui() {
    const QString key = search_engine_cb->currentData().toString();
    const bool custom = key == QLatin1String("custom");
    search_template_le->setEnabled(custom);
    if (!custom)
        search_template_le->setText(text(settings::engine_template(key.toStdString())));
}

QWidget* Settings::_page_groups(store::HistoryStore* store) {
    group_page = new GroupPage(store, this);
    // One signal is connected to the other, so a change on the group page is passed on at once. It
    // does not go through edited() or wait for the save button.
    connect(group_page, &GroupPage::groups_changed, this, &Settings::groups_changed);
    return _wrap_scroll(group_page, this);
}

QWidget* Settings::_page_cloud() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = page_container(this, &layout);
    const settings::CloudSettings& cloud = shown_.cloud_sync;
    QFrame* card = _make_card(QStringLiteral("云同步（WebDAV）"), page);
    sync_enable_sw = new SwitchButton(cloud.enable, page);
    _add_row(card, QStringLiteral("启用 WebDAV 同步"),
             QStringLiteral("填写 WebDAV 地址后可手动同步（上传/下载/双向）"), sync_enable_sw);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 6, 0, 0);
    form->setSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft);
    url_le = new QLineEdit(text(cloud.url), card);
    user_le = new QLineEdit(text(cloud.username), card);
    pwd_le = new QLineEdit(text(cloud.password), card);
    pwd_le->setEchoMode(QLineEdit::Password);
    dir_le = new QLineEdit(text(cloud.remote_dir), card);
    form->addRow(QStringLiteral("URL"), url_le);
    form->addRow(QStringLiteral("用户名"), user_le);
    form->addRow(QStringLiteral("密码"), pwd_le);
    form->addRow(QStringLiteral("远程目录"), dir_le);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(form);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    modes->addWidget(new QLabel(QStringLiteral("同步方式"), card));
    mode_group = new QButtonGroup(card);
    mode_group->setExclusive(true);
    rb_upload = new QRadioButton(QStringLiteral("仅上传"), card);
    rb_download = new QRadioButton(QStringLiteral("仅下载"), card);
    rb_sync = new QRadioButton(QStringLiteral("双向同步"), card);
    for (QRadioButton* b : {rb_upload, rb_download, rb_sync}) {
        mode_group->addButton(b);
        modes->addWidget(b);
    }
    // The mode is not part of what cloud_settings() collects, so each new window starts with the
    // two-way mode, whatever was chosen last time.
    rb_sync->setChecked(true);
    modes->addStretch(1);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(modes);

    sync_btn = new QPushButton(QStringLiteral("立即同步"), card);
    sync_btn->setObjectName(QStringLiteral("PrimaryBtn"));
    sync_btn->setFixedHeight(40);
    card->layout()->addWidget(sync_btn);
    connect(sync_btn, &QPushButton::clicked, this, &Settings::_on_sync_clicked);
    connect(sync_enable_sw, &SwitchButton::toggled, this, &Settings::_apply_enable);
    // The toggled signal reports only later changes, so the starting state is applied here. The
    // call touches the four fields, the three mode buttons and the sync button, and therefore has
    // to follow their creation.
    _apply_enable(sync_enable_sw->isChecked());

    layout->addWidget(card);
    layout->addStretch(1);
    return _wrap_scroll(page, this);
}

// Availability and the switch are two separate conditions. The flag is stored so that a later
// toggle of the switch still respects it, and the controls are updated straight away from the
// switch's present state.
void Settings::set_sync_available(bool available) {
    sync_available_ = available;
    _apply_enable(sync_enable_sw->isChecked());
}

// The fields and modes depend on the switch alone, while the button also needs a sync to be
// available. With the switch on and sync_available_ false, the address can be edited but the sync
// cannot be started.
void Settings::_apply_enable(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{url_le, user_le, pwd_le, dir_le, rb_upload,
                                                      rb_download, rb_sync})
        w->setEnabled(on);
    sync_btn->setEnabled(on && sync_available_);
}

void Settings::_on_sync_clicked() {
    if (!sync_available_)
        return;
    // The group is exclusive, so at most one of the tests holds, and two-way sync is the case left
    // over. Only the mode travels with the signal; nothing typed on the page is saved here.
    const QString mode = rb_upload->isChecked()     ? QStringLiteral("upload")
                         : rb_download->isChecked() ? QStringLiteral("download")
                                                    : QStringLiteral("sync");
    emit sync_requested(mode);
}

settings::CloudSettings Settings::cloud_settings() const {
    // What the page does not show (the last sync, certificate checks, the time-out) comes
    // from the current settings, which a sync may have stamped since the window opened.
    settings::CloudSettings c = service_->current().cloud_sync;
    c.enable = sync_enable_sw->isChecked();
    c.url = url_le->text().trimmed().toStdString();
    c.username = user_le->text().trimmed().toStdString();
    // The password is taken exactly as typed, unlike the other fields, since a space at either end
    // can be part of it.
    c.password = pwd_le->text().toStdString();
    c.remote_dir = dir_le->text().trimmed().toStdString();
    // A time-out of zero or less, which the page has no control to correct, is replaced by the
    // default of a new CloudSettings.
    if (c.timeout <= 0)
        c.timeout = settings::CloudSettings().timeout;
    return c;
}

// ---------------------------------------------------------------------------------------
// Saving

bool Settings::is_autostart_enabled() {
    return platform::is_autostart_enabled();
}

void Settings::set_autostart(bool enable) {
    // Passes the path of the program that is running now. A failure is written to the log and not
    // shown to the user; noquote() keeps Qt from putting the message in quotes and escaping its
    // characters.
    const platform::Result result = platform::set_autostart(enable, platform::executable_path());
    if (!result.ok)
        qCWarning(lcUi).noquote() << QStringLiteral("设置开机自启动失败: ") + text(result.message);
}

// Starts from the service's current settings and overwrites what the form has controls for, so a
// value without a control passes through unchanged. Nothing is stored here; the caller gets a
// finished set to save.
settings::Settings Settings::edited() const {
    settings::Settings e = service_->current();
    // toLongLong() gives 0 for a text that is not a number, so the entries of this box have to be
    // plain digits.
    e.maxdata = maxdata_num->currentText().trimmed().toLongLong();
    e.autoshow = autoshow_sw->isChecked();
    e.close_without_exit = close_without_exit_sw->isChecked();
    e.edge_auto_hide = edge_auto_hide_sw->isChecked();
    e.format_status = format_status_sw->isChecked();
    e.show_image_list = show_image_list_sw->isChecked();
    e.quick_delete_list = quick_delete_list_sw->isChecked();
    e.quick_search_button = quick_search_button_sw->isChecked();
    e.excel_copy_as_text = excel_copy_as_text_sw->isChecked();
    e.grouping_enable = group_enable_sw->isChecked();
    e.hotkey =
        settings::hotkey_tokens(wk->currentText().toStdString(), vk->currentText().toStdString());
    // Begins with defaults and not with e.plugins. A new plug-in setting therefore needs a line
    // below, or its default value is what gets passed to saved_plugins().
    settings::PluginSettings p;
    p.quick_search = plugin_quick_search_sw->isChecked();
    p.search_engine = search_engine_cb->currentData().toString().toStdString();
    p.search_template = search_template_le->text().toStdString();
    p.ai_clean = plugin_ai_clean_sw->isChecked();
    p.super_mailmerge = plugin_super_mailmerge_sw->isChecked();
    e.plugins = settings::saved_plugins(p);
    e.cloud_sync = cloud_settings();
    return e;
}

// Returns whether the settings were written, not whether a restart follows. If the write fails, an
// error with the full path is shown, no signal is sent and the form keeps its contents for another
// try.
bool Settings::save_setting() {
    if (!service_->save(edited())) {
        // The path is resolved against the working directory so that the user sees where the file
        // really is: with C:/App as the directory, "./data/a.json" is shown as C:/App/data/a.json.
        ly_error(
            this, QStringLiteral("错误"),
            QStringLiteral("设置文件 %1 无法写入，设置未保存。请检查磁盘空间和文件权限。")
                .arg(QDir::cleanPath(QDir::current().absoluteFilePath(text(service_->path())))));
        return false;
    }
    // Sent before the question, so directly connected receivers have dealt with the new settings
    // while the box is still waiting, and also when the user puts the restart off.
    emit saved();
    if (_ask_restart_after_save())
        emit restart_requested();
    return true;
}

bool Settings::_ask_restart_after_save() {
    // Styled by this window's sheet (its rules for #restartQuestion): a sheet of the box's
    // own, set after its buttons exist, does not reach them.
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("restartQuestion"));
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("设置已保存"));
    box.setText(QStringLiteral("设置已保存。部分设置需要重启后生效。"));
    box.setInformativeText(QStringLiteral("是否现在重启？"));
    // Named before it joins the box: the box styles its buttons as they come.
    auto* now = new QPushButton(QStringLiteral("立即重启"));
    now->setObjectName(QStringLiteral("restartNow"));
    // Created without a parent, the button becomes the box's property here and is destroyed with
    // it.
    box.addButton(now, QMessageBox::AcceptRole);
    QPushButton* later = box.addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
    box.setDefaultButton(now);
    // Pressing Esc or closing the box counts as "later", so a restart takes a deliberate choice.
    // Enter, by contrast, triggers the default button, which restarts.
    box.setEscapeButton(later);
    box.exec();
    // The clicked button is compared because the value exec() returns has no defined meaning for
    // buttons that are not standard ones.
    return box.clickedButton() == now;
}

}  // namespace ui
