/*
 * Builds the main window's helpers, connects them to each other and decides when the window shows,
 * hides, stores a capture, pastes a record or ends the program. A capture goes through
 * write_json() to the history writer and then to the lists; a clicked record goes through click2()
 * to the paste helper. While a paste runs, captures, toggling and exit requests are turned away,
 * and restart() waits. A running sync is cancelled and waited for by polling on a timer, never by
 * blocking, because it needs this thread's event loop to finish. The ways out of the program meet
 * in end_program().
 */
#include "app/window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QIcon>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPixmapCache>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>

#include "app/global_hotkey.h"
#include "app/memory_maintenance.h"
#include "app/record_actions.h"
#include "app/sync_session.h"
#include "clip/clipboard_capture.h"
#include "clip/history_writer.h"
#include "clip/paste_back.h"
#include "core/log.h"
#include "groups/groups.h"
#include "list/item_delegate.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "list/search_indexer.h"
#include "platform/types.h"
#include "settings/settings_service.h"
#include "store/history_store.h"
#include "ui/edge_dock.h"
#include "ui/screen_fit.h"
#include "ui/screen_metrics.h"
#include "ui/settings_window.h"
#include "ui/tray.h"
#include "ui/ui_form.h"

#include <memory>
#include <utility>

// The order matters: the dock exists before the screen fit that uses it, the lists and groups
// before the record actions, and the writer before the sync session that keeps a pointer to it.
// The tray is made only in minui(), after wire(), so the connected lambdas look up tray_ when they
// run; the indexer, which may report through it, starts last.
Window::Window(app::AppContext ctx, QWidget* parent) : QWidget(parent), ctx_(std::move(ctx)) {
    const settings::Settings& start = settings();
    form_ = new ui::Ui_Form(this);
    form_->setupUi(this, start.quick_search_button);
    dock_ = new ui::EdgeDock(this, this);
    fit_ = new ui::ScreenFit(this, dock_, this);
    lists_ = new list::ListController(form_->list, form_->list_2, this);
    indexer_ = new list::SearchIndexer(this);
    paste_ = new clip::PasteBack(this);
    capture_ = new clip::ClipboardCapture(QApplication::clipboard(), this);
    hotkey_ = new app::GlobalHotkey(this, this);
    memory_ = new app::MemoryMaintenance(this, {}, app::MemoryMaintenance::Intervals{}, this);
    lists_->set_store(ctx_.store);
    groups_ = new groups::Groups(ctx_.store.get(), this);
    actions_ = new app::RecordActions(lists_, ctx_.store.get(), ctx_.dir, this, this);
    actions_->set_groups(groups_);
    actions_->set_plugins(start.plugins);
    lists_->set_pages(form_->tabWidget);

    // What the settings say at start.
    maxdata_ = start.maxdata;
    autoshow_ = start.autoshow;
    writer_ = std::make_unique<clip::HistoryWriter>(ctx_.store.get(), ctx_.dir, maxdata_);
    sync_ = new app::SyncSession(ctx_, writer_.get(), this, this);
    dock_->set_edge_auto_hide(start.edge_auto_hide);
    dock_->set_hotzone_px(start.edge_hotzone_px);
    capture_->_clip_debounce_ms = start.clip_debounce_ms;
    capture_->excel_copy_as_text = start.excel_copy_as_text;
    capture_->format_status = start.format_status;
    // Given before _apply_global_hotkey() below, which registers the hotkey for the first time.
    hotkey_->set_tokens(start.hotkey);

    wire();
    hotkey_->_apply_global_hotkey();

    // A relative path: the icon is found only while the program's folder is the working directory.
    setWindowIcon(QIcon(QStringLiteral("./icon/icon.ico")));
    // The starting position is worked out from these metrics, so they are refreshed first.
    dock_->_update_screen_metrics_by_point();
    initial_position_ = ui::initial_window_position(dock_->metrics(), width());

    minui();

    isShow_ = autoshow_;
    move(initial_position_);
    if (!autoshow_)
        hide();
    // The lists hold nothing current yet; showEvent() loads them when the window first appears.
    lists_->mark_stale();
    memory_->_setup_memory_maintenance();
    start_search_index();
}

void Window::start_search_index() {
    if (ctx_.store)
        indexer_->start(ctx_.store);
}

// Asked of the service at each use, so callers such as click2() and keyPressEvent() follow a
// changed setting without being told.
const settings::Settings& Window::settings() const {
    return ctx_.settings->current();
}

// Returns only when the sync has ended, with events served meanwhile. The outcome is dropped
// because an interactive run has already told the user.
void Window::manual_sync(const QString& mode) {
    sync_->run(mode, true);
}

bool Window::syncing() const {
    return sync_->running();
}

// Child objects are otherwise deleted by the base class destructor, which runs after writer_ has
// been destroyed; the session would then hold a dangling pointer.
Window::~Window() {
    // Before the writer it holds goes with the members.
    delete sync_;
}

void Window::wire() {
    connect(indexer_, &list::SearchIndexer::progress, this,
            [this](int percent) { form_->set_search_progress(percent); });
    connect(indexer_, &list::SearchIndexer::short_of_room, this,
            [this](const QString& folder, qint64 left_mb) {
                tray_->icon()->showMessage(
                    QStringLiteral("澜钥剪贴"),
                    QStringLiteral("磁盘空间不足：%1 只剩 %2 MB。新的剪贴板记录照常保存；"
                                   "列表和搜索的加速暂缓建立，空间足够后自动继续。")
                        .arg(QDir::toNativeSeparators(folder))
                        .arg(left_mb),
                    QSystemTrayIcon::Warning);
            });
    const auto pasting = [this] { return paste_->is_pasting(); };
    dock_->set_paused_while(pasting);
    // The lists also pause while a sync replaces the database file. Capturing does not need to:
    // the writer holds new records during that time.
    lists_->set_paused_while([this] { return paste_->is_pasting() || sync_->replacing_store(); });
    capture_->set_paused_while(pasting);

    connect(form_, &ui::Ui_Form::close_clicked, this,
            [this] { exitUI(QStringLiteral("mainButton")); });
    connect(form_, &ui::Ui_Form::hide_clicked, this, &Window::show_or_hide);
    connect(form_, &ui::Ui_Form::settings_clicked, this, &Window::open_settings);
    connect(form_, &ui::Ui_Form::search_keyword_changed, lists_,
            &list::ListController::set_keyword);
    connect(form_->tabWidget, &QStackedWidget::currentChanged, lists_,
            [this](int i) { lists_->_refresh_hover_state(i); });
    connect(lists_, &list::ListController::recordClicked, this, &Window::click2);
    connect(lists_, &list::ListController::deleteRequested, actions_,
            &app::RecordActions::_on_delegate_delete_requested);
    // Row r is the tab number used throughout: 0 is form_->list with segBtn1, 1 is form_->list_2
    // with segBtn2.
    for (int r = 0; r < 2; ++r) {
        QListView* view = r == 0 ? form_->list : form_->list_2;
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, actions_,
                [this, r](const QPoint& pos) { actions_->right_menu(r, pos); });
    }
    connect(actions_, &app::RecordActions::menu_open_changed, dock_, &ui::EdgeDock::set_menu_open);

    // Passed as a function, so the groups see the switch as it is now and not as it was at start.
    groups_->set_enabled_source([this] { return settings().grouping_enable; });
    connect(groups_, &groups::Groups::filter_applied, lists_,
            &list::ListController::apply_group_filter);
    for (int r = 0; r < 2; ++r) {
        QPushButton* button = r == 0 ? form_->segBtn1 : form_->segBtn2;
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, groups_,
                [this, button, r](const QPoint& pos) {
                    // The signal's position is relative to the button, while the menu needs a
                    // screen position.
                    groups_->_show_group_filter_menu(r, button->mapToGlobal(pos), this);
                });
    }

    // Captures go to tab 0, the history tab.
    connect(capture_, &clip::ClipboardCapture::captured, this,
            [this](const store::HistoryItem& item) { write_json(item, 0); });
    connect(paste_, &clip::PasteBack::clipboard_set, memory_,
            [this] { memory_->_mark_memory_dirty(QStringLiteral("set_clipboard")); });
    connect(dock_, &ui::EdgeDock::docked, memory_, [this] {
        memory_->_schedule_memory_maintenance(800, true, QStringLiteral("dock_hide"));
    });
    connect(dock_, &ui::EdgeDock::user_active, memory_, &app::MemoryMaintenance::note_user_action);
    connect(fit_, &ui::ScreenFit::post_show_fix_due, this, &Window::_post_show_fix);
    connect(memory_, &app::MemoryMaintenance::drop_caches, this, &Window::drop_caches);
    connect(hotkey_, &app::GlobalHotkey::triggered, this, &Window::_toggle_from_hotkey);
    connect(this, &Window::updateSignal, lists_, [this] { lists_->show_data(); });
    connect(ctx_.settings.get(), &settings::SettingsService::changed, this,
            &Window::apply_runtime_settings);
    // Groups are reloaded before the lists are shown again. An upload during which nothing was
    // held gives false and 0, and then nothing is redrawn; held captures alone, say false and 2,
    // refresh the lists but not the groups.
    connect(sync_, &app::SyncSession::finished, this, [this](bool history_changed, int held) {
        if (held > 0)
            memory_->_mark_memory_dirty(QStringLiteral("write_json"));
        // A merge may bring groups and delete some.
        if (history_changed)
            groups_->reload_groups();
        if (history_changed || held > 0)
            lists_->show_data();
    });
}

bool Window::is_pasting() const {
    return paste_->is_pasting();
}

ui::Settings* Window::open_settings() {
    // Built on first use and kept, so later calls bring the same window forward and its signals
    // are connected once. The returned pointer stays owned by this window.
    if (!settings_window_) {
        // A window of its own (no parent): it stays when the main window hides or docks.
        settings_window_ = std::make_unique<ui::Settings>(ctx_.store.get(), ctx_.settings.get());
        settings_window_->setWindowIcon(windowIcon());
        connect(settings_window_.get(), &ui::Settings::groups_changed, groups_,
                &groups::Groups::reload_groups);
        connect(settings_window_.get(), &ui::Settings::restart_requested, this, &Window::restart);
        connect(settings_window_.get(), &ui::Settings::sync_requested, this, &Window::manual_sync);
        settings_window_->set_sync_available(true);
    }
    settings_window_->show();
    settings_window_->raise();
    settings_window_->activateWindow();
    return settings_window_.get();
}

void Window::restart() {
    restart_requested_ = true;
    // A paste in progress finishes first, as for any other end of the program.
    if (syncing())
        sync_->cancel();
    // Comes back every 100 ms until both are over: a sync that needs 250 ms more lets the program
    // end on the try at 300 ms. Waiting in a loop here would keep run() from finishing, as it lies
    // further down the same call stack.
    if (is_pasting() || syncing()) {
        QTimer::singleShot(100, this, &Window::restart);
        return;
    }
    end_program();
}

bool Window::isRightMenu() const {
    return actions_->isRightMenu;
}

// Turns true when end_program() stops the hotkey; no separate flag is kept.
bool Window::quitting() const {
    return hotkey_->stopped();
}

// Frees what can be made again at the next painting. The delegate and the models are checked
// first, as either may not exist yet.
void Window::drop_caches() {
    QPixmapCache::clear();
    if (lists_->item_delegate)
        lists_->item_delegate->clear_caches();
    for (list::ClipboardListModel* m : {lists_->model0, lists_->model1})
        if (m)
            m->drop_caches();
}

void Window::minui() {
    tray_ = new ui::Tray(QIcon(QStringLiteral("./icon/icon.ico")), this, this);
    connect(tray_, &ui::Tray::toggle_requested, this, &Window::show_or_hide);
    // "otherButton" ends the program even when the settings make closing only hide the window;
    // "mainButton" respects that setting.
    connect(tray_, &ui::Tray::exit_requested, this,
            [this] { exitUI(QStringLiteral("otherButton")); });
    connect(tray_, &ui::Tray::activated, this, &Window::act);
}

void Window::act(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    dock_->stop_animation();
    // Called only for a hidden or minimised window, so the toggle takes its showing branch and
    // cannot hide the window.
    if (!isVisible() || isMinimized()) {
        show_or_hide();
    } else {
        raise();
        activateWindow();
        QApplication::setActiveWindow(this);
    }
    dock_->mark_undocked();
    dock_->update_mask();  // raised where it is, whole
    dock_->hide_or_show(QStringLiteral("show"));
}

void Window::show_or_hide() {
    if (is_pasting())
        return;
    // A minimised window counts as hidden, so the toggle brings it back.
    if (isVisible() && !isMinimized()) {
        // A docked window counts as shown: the toggle hides it.
        hide();
        memory_->_schedule_memory_maintenance(800, false, QStringLiteral("toggle_hide"));
        isShow_ = false;
        return;
    }
    // A slide still in progress would go on moving the window after it has been placed below.
    dock_->stop_animation();
    QPoint at = ui::EdgeDock::cursor_pos();
    form_->list->clearSelection();
    form_->list_2->clearSelection();
    // The metrics must be those of the screen under the cursor before the position is clamped, or
    // the window would be pushed onto the screen it was last on.
    dock_->_update_screen_metrics_by_point(at);
    at = dock_->_clamp_xy_to_screen(at.x(), at.y(), 4);
    tray_->icon()->setVisible(true);
    move(at);
    // Set before showNormal(), because showing runs showEvent(), which calls fit_->on_show() at
    // once.
    fit_->_ly_pre_show_fitted = true;
    showNormal();
    show();
    raise();
    activateWindow();
    QApplication::setActiveWindow(this);
    isShow_ = true;
    hotkey_->_schedule_hotkey_rebind(QStringLiteral("show_or_hide_show"));
    dock_->mark_undocked();
    dock_->update_mask();  // whole again, if it was docked when hidden
    dock_->hide_or_show(QStringLiteral("show"));
    emit updateSignal();
    // Asks for _post_show_fix() in three passes, at 0, 120 and 360.
    fit_->schedule_post_show_fix({0, 120, 360});
}

// Runs some time after the show that asked for it, so the window may be hidden or minimised again;
// then nothing is done.
void Window::_post_show_fix() {
    if (!isVisible() || isMinimized())
        return;
    lists_->_ensure_list_models();
    form_->side1->_hide_and_expand();
    form_->side2->_hide_and_expand();
    for (QListView* view : {form_->list, form_->list_2}) {
        // Without tracking, Qt reports mouse moves only while a button is held, and rows would not
        // react to hovering. The viewport is the widget that receives the moves.
        view->setMouseTracking(true);
        view->viewport()->setMouseTracking(true);
        view->viewport()->setAttribute(Qt::WA_Hover, true);
        // Walking the rows costs tens of milliseconds with a million of them: only when the
        // rows, the model or the view's size changed since the last pass.
        if (lists_->layout_outdated(view))
            view->doItemsLayout();
        view->viewport()->update();
        view->update();
    }
    QStackedWidget* pages = form_->tabWidget;
    if (pages->count() >= 2) {
        pages->setUpdatesEnabled(false);
        const int current = pages->currentIndex();
        // Switching to the other page and back makes the stack lay out its current page afresh: 0
        // goes to 1 and back to 0. Updates are off meanwhile so the other page does not flash.
        pages->setCurrentIndex(current == 0 ? 1 : 0);
        pages->setCurrentIndex(current);
        pages->setUpdatesEnabled(true);
    }
    lists_->_refresh_hover_state(0);
    lists_->_refresh_hover_state(1);
}

void Window::apply_runtime_settings() {
    const settings::Settings& now = settings();
    dock_->set_edge_auto_hide(now.edge_auto_hide);
    // A missing entry leaves the hot zone as it is instead of resetting it.
    if (now.edge_hotzone_px_given)
        dock_->set_hotzone_px(now.edge_hotzone_px);
    // The hotkey is registered from the current list at its next registration.
    hotkey_->set_tokens(now.hotkey);
    actions_->set_plugins(now.plugins);
}

void Window::exitUI(const QString& buttonSource) {
    if (is_pasting())
        return;
    // Skipped when the main button merely hides the window, since a sync can go on behind a hidden
    // window. Otherwise the exit is tried again every 100 ms with the same source, and the close
    // setting is read afresh each time.
    if (syncing() && !(buttonSource == QLatin1String("mainButton") && close_without_exit())) {
        // A running sync is cancelled and ends first; the program ends right after.
        sync_->cancel();
        QTimer::singleShot(100, this, [this, buttonSource] { exitUI(buttonSource); });
        return;
    }
    if (buttonSource == QLatin1String("mainButton") && close_without_exit()) {
        show_or_hide();
        hotkey_->_schedule_hotkey_rebind(QStringLiteral("exitUI_hide"));
        return;
    }
    end_program();
}

// The hotkey is stopped before it is released, so quitting() already holds during the rest. The
// indexer works on the same store and must stop before that is closed. quit() only asks the event
// loop to end, so this returns to its caller.
void Window::end_program() {
    hotkey_->stop();
    hotkey_->_release_global_hotkey();
    tray_->icon()->hide();
    indexer_->stop();
    if (ctx_.store)
        ctx_.store->close();
    QApplication::quit();
}

void Window::closeEvent(QCloseEvent* event) {
    // Qt never closes the window by itself: it is hidden here or left to exitUI(), which may put
    // the end off or refuse it during a paste.
    event->ignore();
    if (close_without_exit()) {
        hide();
        isShow_ = false;
        hotkey_->_schedule_hotkey_rebind(QStringLiteral("closeEvent_hide"));
        return;
    }
    exitUI(QStringLiteral("mainButton"));
}

// A paste puts its record on the clipboard, and that change must not come back as a new capture.
void Window::write_json(const store::HistoryItem& new_data, int r) {
    if (is_pasting())
        return;
    const auto outcome = writer_->write(new_data, r);
    if (outcome.began_failing) {
        const QString text = QStringLiteral("无法保存新的剪贴板记录：%1。").arg(outcome.error);
        form_->set_notice(text);
        tray_->icon()->showMessage(QStringLiteral("澜钥剪贴"),
                                   text + QStringLiteral("之后复制的内容在恢复前不会记录。"),
                                   QSystemTrayIcon::Warning);
    } else if (outcome.recovered) {
        form_->set_notice(QString());
        tray_->icon()->showMessage(QStringLiteral("澜钥剪贴"),
                                   QStringLiteral("剪贴板记录已恢复保存。"),
                                   QSystemTrayIcon::Information);
    }
    if (!outcome.stored)
        return;
    memory_->_mark_memory_dirty(QStringLiteral("write_json"));
    // Shown: the record goes on top of the list at once; hidden: the lists refresh at the
    // next show.
    if (isShow_ && isVisible()) {
        // False means the record could not be added in place, so that tab is read again.
        if (!lists_->_incremental_after_write(r, outcome.record))
            lists_->_schedule_refresh(r);
    } else {
        lists_->mark_stale();
    }
}

void Window::click2(int r) {
    clip::PasteRequest request;
    // Anything but 1 reads from the first list. The record, the modifier keys and the selection
    // are gathered at the moment of the click, before pasting can change them.
    request.item = lists_->get_current_item_datas(r == 1 ? 1 : 0);
    request.modifiers = QGuiApplication::keyboardModifiers();
    request.selected = lists_->selected_count(r);
    request.ai_clean = settings().plugins.ai_clean;
    request.paste_keys = settings().paste_keys;
    request.own_window = static_cast<platform::WindowHandle>(winId());
    paste_->click2(request);
}

// Goes through the tray's own menu action, so the hotkey and the menu share one path.
void Window::_toggle_from_hotkey() {
    tray_->toggle_action()->trigger();
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Records captured while hidden appear when the window is shown.
    lists_->refresh_if_stale();
    fit_->on_show();
}

void Window::keyPressEvent(QKeyEvent* event) {
    memory_->note_user_action();
    // A list with the focus keeps plain letters for its keyboard search: there the search
    // comes with Ctrl+H or Alt+H, which reach the window.
    if (settings().plugins.quick_search && event->key() == Qt::Key_H) {
        // A held key searches once.
        if (event->isAutoRepeat()) {
            // Accepted although nothing is done, so the repeat is not passed on.
            event->accept();
            return;
        }
        actions_->quick_search();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Window::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends changes while the window is still being built (and torn down).
    if (fit_)
        fit_->on_change(event->type() == QEvent::WindowStateChange);
}

void Window::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    fit_->on_move();
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Spontaneous means the resize came from the window system, such as the user dragging an edge,
    // and not from the program's own calls.
    fit_->on_resize(event->spontaneous());
}

bool Window::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    // The application filter normally takes the hotkey first; this catches what it missed.
    if (hotkey_->is_hotkey_event(eventType, message)) {
        // Put off until this handler has returned, since showing or hiding the window here would
        // send it further native messages in the middle of this one. Returning true ends Qt's
        // handling of the message.
        QTimer::singleShot(0, this, [this] { _toggle_from_hotkey(); });
        if (result)
            *result = 0;
        return true;
    }
    return QWidget::nativeEvent(eventType, message, result);
}
