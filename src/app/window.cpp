#include "app/window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPixmapCache>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>

#include "app/global_hotkey.h"
#include "app/memory_maintenance.h"
#include "app/record_actions.h"
#include "app/startup.h"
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
#include "settings/settings_file.h"
#include "store/history_store.h"
#include "store/sql.h"
#include "sync/cloud_sync.h"
#include "sync/webdav_client.h"
#include "ui/dialogs.h"
#include "ui/edge_dock.h"
#include "ui/screen_fit.h"
#include "ui/screen_metrics.h"
#include "ui/settings_window.h"
#include "ui/tray.h"
#include "ui/ui_form.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <thread>

Window::Window(const settings::Json& set_data, std::shared_ptr<store::HistoryStore> store,
               QWidget* parent)
    : QWidget(parent),
      set_data_(set_data.is_object() ? set_data : settings::Json::object()),
      settings_(settings::Settings::from_json(set_data_)),
      store_(std::move(store)) {
    form_ = new ui::Ui_Form(this);
    form_->setupUi(this, settings_.quick_search_button);
    dock_ = new ui::EdgeDock(this, this);
    fit_ = new ui::ScreenFit(this, dock_, this);
    lists_ = new list::ListController(form_->list, form_->list_2, this);
    indexer_ = new list::SearchIndexer(this);
    paste_ = new clip::PasteBack(this);
    capture_ = new clip::ClipboardCapture(QApplication::clipboard(), this);
    hotkey_ = new app::GlobalHotkey(this, this);
    memory_ = new app::MemoryMaintenance(this, {}, app::MemoryMaintenance::Intervals{}, this);
    lists_->set_store(store_);
    groups_ = new groups::Groups(store_.get(), this);
    actions_ = new app::RecordActions(lists_, store_.get(), this, this);
    actions_->set_groups(groups_);
    actions_->set_plugins(settings_.plugins);
    lists_->set_pages(form_->tabWidget);

    // What the settings say at start.
    maxdata_ = settings_.maxdata;
    autoshow_ = settings_.autoshow;
    dock_->set_edge_auto_hide(settings_.edge_auto_hide);
    dock_->set_hotzone_px(settings_.edge_hotzone_px);
    capture_->_clip_debounce_ms = settings_.clip_debounce_ms;
    capture_->excel_copy_as_text = settings_.excel_copy_as_text;
    capture_->format_status = settings_.format_status;
    hotkey_->set_tokens(settings_.hotkey);

    wire();
    hotkey_->_apply_global_hotkey();

    setWindowIcon(QIcon(QStringLiteral("./icon/icon.ico")));
    dock_->_update_screen_metrics_by_point();
    initial_position_ = ui::initial_window_position(dock_->metrics(), width());

    minui();

    isShow_ = autoshow_;
    move(initial_position_);
    if (!autoshow_)
        hide();
    lists_->mark_stale();
    memory_->_setup_memory_maintenance();
    start_search_index();
}

void Window::start_search_index() {
    if (store_)
        indexer_->start(store_);
}

Window::~Window() = default;

void Window::wire() {
    connect(indexer_, &list::SearchIndexer::progress, this,
            [this](int percent) { form_->set_search_progress(percent); });
    const auto pasting = [this] { return paste_->is_pasting(); };
    dock_->set_paused_while(pasting);
    lists_->set_paused_while([this] { return paste_->is_pasting() || replacing_store_; });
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
    for (int r = 0; r < 2; ++r) {
        QListView* view = r == 0 ? form_->list : form_->list_2;
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, actions_,
                [this, r](const QPoint& pos) { actions_->right_menu(r, pos); });
    }
    connect(actions_, &app::RecordActions::menu_open_changed, dock_, &ui::EdgeDock::set_menu_open);

    groups_->set_enabled_source([this] { return settings_.grouping_enable; });
    connect(groups_, &groups::Groups::filter_applied, lists_,
            &list::ListController::apply_group_filter);
    for (int r = 0; r < 2; ++r) {
        QPushButton* button = r == 0 ? form_->segBtn1 : form_->segBtn2;
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, groups_,
                [this, button, r](const QPoint& pos) {
                    groups_->_show_group_filter_menu(r, button->mapToGlobal(pos), this);
                });
    }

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
}

bool Window::is_pasting() const {
    return paste_->is_pasting();
}

ui::Settings* Window::open_settings() {
    if (!settings_window_) {
        // A window of its own (no parent): it stays when the main window hides or docks.
        settings_window_ = std::make_unique<ui::Settings>(store_.get());
        settings_window_->setWindowIcon(windowIcon());
        connect(settings_window_.get(), &ui::Settings::saved, this,
                [this](const settings::Json& data) { apply_runtime_settings(data); });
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

void Window::manual_sync(const QString& mode) {
    if (syncing())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() {
            QApplication::restoreOverrideCursor();
            QCoreApplication::processEvents();
        }
    } restore_cursor;
    settings::CloudSettings cfg = settings_.cloud_sync;
    if (!cfg.enable) {
        ui::ly_info(this, QStringLiteral("提示"), QStringLiteral("未启用云同步"));
        return;
    }
    QString db_path = QStringLiteral("data/clipboard.db");
    if (store_)
        db_path = QString::fromStdString(store_->db_path());
    cloud::SyncFiles files{QDir(app::APP_DIR).filePath(QStringLiteral("data/setting.ini")),
                           QDir(app::APP_DIR).absoluteFilePath(db_path)};

    // Captures made from now on go into the database that stays.
    holding_captures_ = mode != QLatin1String("upload");
    QProgressDialog dialog(QStringLiteral("正在同步…"), QStringLiteral("取消"), 0, 0, this);
    dialog.setWindowTitle(QStringLiteral("云同步"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    sync_running_ = true;
    sync_cancelled_ = false;
    connect(&dialog, &QProgressDialog::canceled, this, [this] { sync_cancelled_ = true; });

    QPointer<QProgressDialog> shown = &dialog;
    auto step = std::make_shared<QString>();
    cloud::SyncHooks hooks;
    hooks.step = [this, shown, step](const QString& what) {
        QMetaObject::invokeMethod(
            this,
            [shown, step, what] {
                *step = what;
                if (shown)
                    shown->setLabelText(what);
            },
            Qt::QueuedConnection);
    };
    auto last_shown = std::make_shared<std::chrono::steady_clock::time_point>();
    hooks.progress = [this, shown, step, last_shown](long long done, long long total) {
        // A few updates a second are enough to read.
        const auto now = std::chrono::steady_clock::now();
        if (now - *last_shown >= std::chrono::milliseconds(100)) {
            *last_shown = now;
            QMetaObject::invokeMethod(
                this,
                [shown, step, done, total] {
                    const QString what = step->isEmpty() ? QStringLiteral("正在同步…") : *step;
                    if (shown)
                        shown->setLabelText(
                            total > 0 ? QStringLiteral("%1（%2 / %3 KB）")
                                            .arg(what)
                                            .arg(done / 1024)
                                            .arg(total / 1024)
                                      : QStringLiteral("%1（%2 KB）").arg(what).arg(done / 1024));
                },
                Qt::QueuedConnection);
        }
        return !sync_cancelled_.load();
    };
    hooks.cancelled = [this] { return sync_cancelled_.load(); };
    hooks.release_database = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                replacing_store_ = true;
                if (store_)
                    store_->suspend();
            },
            Qt::BlockingQueuedConnection);
    };
    hooks.reopen_database = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (store_) {
                    try {
                        store_->resume();
                    } catch (const std::exception& e) {
                        qCCritical(lcApp).noquote() << QStringLiteral("重新连接数据库失败：%1")
                                                           .arg(QString::fromUtf8(e.what()));
                    }
                }
                replacing_store_ = false;
            },
            Qt::BlockingQueuedConnection);
    };

    cloud::SyncResult result;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    const std::string mode_text = mode.toStdString();
    std::thread worker([&] {
        try {
            result = cloud::run_sync(mode_text, cfg, files, hooks);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);  // wakes the wait below
    });
    dialog.show();
    // The GUI thread keeps serving the worker (it runs the store hooks here) until it ends,
    // whatever else asks the event loops to end meanwhile.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    dialog.hide();
    sync_running_ = false;

    // The held captures go into the database that stays.
    holding_captures_ = false;
    const auto held = std::move(held_captures_);
    held_captures_.clear();
    for (const auto& [item, r] : held)
        write_json(item, r);
    if (result.database_downloaded || !held.empty())
        lists_->show_data();
    if (store_ && !store_->is_open())
        ui::ly_error(
            this, QStringLiteral("错误"),
            QStringLiteral("历史数据库无法重新打开，新的复制记录不会保存。请重新启动程序。"));

    if (failure) {
        QString message;
        try {
            std::rethrow_exception(failure);
        } catch (const cloud::WebDAVAuthError& e) {
            qCCritical(lcApp).noquote()
                << QStringLiteral("WebDAV 认证失败: ") + QString::fromUtf8(e.what());
            message = QString::fromUtf8(e.what());
        } catch (const cloud::WebDAVError& e) {
            qCCritical(lcApp).noquote()
                << QStringLiteral("WebDAV 同步失败: ") + QString::fromUtf8(e.what());
            message = sync_cancelled_ ? QStringLiteral("同步已取消") : QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            qCCritical(lcApp).noquote()
                << QStringLiteral("WebDAV 同步失败: ") + QString::fromUtf8(e.what());
            message = QStringLiteral("同步异常：") + QString::fromUtf8(e.what());
        }
        ui::ly_warn(this, QStringLiteral("同步失败"), message);
        return;
    }

    const std::string stamp = store::format_local_time(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
    settings_.cloud_sync.last_sync = stamp;
    if (!set_data_.is_object())
        set_data_ = settings::Json::object();
    if (!set_data_.contains("cloud_sync") || !set_data_["cloud_sync"].is_object())
        set_data_["cloud_sync"] = settings_.to_json()["cloud_sync"];
    set_data_["cloud_sync"]["last_sync"] = stamp;
    // The settings window carries the stamp over when it saves next.
    if (settings_window_ && settings_window_->set_data.is_object() &&
        settings_window_->set_data.contains("cloud_sync"))
        settings_window_->set_data["cloud_sync"]["last_sync"] = stamp;
    QDir().mkpath(QDir(app::APP_DIR).filePath(QStringLiteral("data")));
    if (!settings::write_settings_file(files.settings_file.toStdString(), set_data_))
        qCWarning(lcApp).noquote()
            << QStringLiteral("写入 setting.ini 失败：%1").arg(files.settings_file);
    ui::ly_info(this, QStringLiteral("提示"),
                QStringLiteral("同步完成：") + QString::fromStdString(stamp));
}

void Window::restart() {
    restart_requested_ = true;
    // A paste in progress finishes first, as for any other end of the program.
    if (sync_running_)
        sync_cancelled_ = true;
    if (is_pasting() || sync_running_) {
        QTimer::singleShot(100, this, &Window::restart);
        return;
    }
    end_program();
}

bool Window::isRightMenu() const {
    return actions_->isRightMenu;
}

bool Window::quitting() const {
    return hotkey_->stopped();
}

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
    connect(tray_, &ui::Tray::exit_requested, this,
            [this] { exitUI(QStringLiteral("otherButton")); });
    connect(tray_, &ui::Tray::activated, this, &Window::act);
}

void Window::act(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    dock_->stop_animation();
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
    if (isVisible() && !isMinimized()) {
        // A docked window counts as shown: the toggle hides it.
        hide();
        memory_->_schedule_memory_maintenance(800, false, QStringLiteral("toggle_hide"));
        isShow_ = false;
        return;
    }
    dock_->stop_animation();
    QPoint at = ui::EdgeDock::cursor_pos();
    form_->list->clearSelection();
    form_->list_2->clearSelection();
    dock_->_update_screen_metrics_by_point(at);
    at = dock_->_clamp_xy_to_screen(at.x(), at.y(), 4);
    tray_->icon()->setVisible(true);
    move(at);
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
    fit_->schedule_post_show_fix({0, 120, 360});
}

void Window::_post_show_fix() {
    if (!isVisible() || isMinimized())
        return;
    lists_->_ensure_list_models();
    form_->side1->_hide_and_expand();
    form_->side2->_hide_and_expand();
    for (QListView* view : {form_->list, form_->list_2}) {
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
        pages->setCurrentIndex(current == 0 ? 1 : 0);
        pages->setCurrentIndex(current);
        pages->setUpdatesEnabled(true);
    }
    lists_->_refresh_hover_state(0);
    lists_->_refresh_hover_state(1);
}

void Window::apply_runtime_settings(const settings::Json& data) {
    if (data.is_object()) {
        set_data_ = data;
        settings_ = settings::Settings::from_json(set_data_);
    }
    dock_->set_edge_auto_hide(settings_.edge_auto_hide);
    if (settings_.edge_hotzone_px_given)
        dock_->set_hotzone_px(settings_.edge_hotzone_px);
    // The hotkey is registered from the current list at its next registration.
    hotkey_->set_tokens(settings_.hotkey);
    actions_->set_plugins(settings_.plugins);
}

void Window::exitUI(const QString& buttonSource) {
    if (is_pasting())
        return;
    if (sync_running_ && !(buttonSource == QLatin1String("mainButton") && close_without_exit())) {
        // A running sync is cancelled and ends first; the program ends right after.
        sync_cancelled_ = true;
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

void Window::end_program() {
    hotkey_->stop();
    hotkey_->_release_global_hotkey();
    tray_->icon()->hide();
    indexer_->stop();
    if (store_)
        store_->close();
    QApplication::quit();
}

void Window::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (close_without_exit()) {
        hide();
        isShow_ = false;
        hotkey_->_schedule_hotkey_rebind(QStringLiteral("closeEvent_hide"));
        return;
    }
    exitUI(QStringLiteral("mainButton"));
}

void Window::write_json(const store::HistoryItem& new_data, int r) {
    if (is_pasting() || !store_)
        return;
    if (holding_captures_) {
        held_captures_.emplace_back(new_data, r);
        return;
    }
    const auto outcome = clip::store_record(*store_, new_data, r, maxdata_);
    if (!outcome.stored)
        return;
    clip::delete_pruned_images(outcome.removed, app::APP_DIR);
    memory_->_mark_memory_dirty(QStringLiteral("write_json"));
    // Shown: the record goes on top of the list at once; hidden: the lists refresh at the
    // next show.
    if (isShow_ && isVisible()) {
        if (!lists_->_incremental_after_write(r, outcome.record))
            lists_->_schedule_refresh(r);
    } else {
        lists_->mark_stale();
    }
}

void Window::click2(int r) {
    clip::PasteRequest request;
    request.item = lists_->get_current_item_datas(r == 1 ? 1 : 0);
    request.modifiers = QGuiApplication::keyboardModifiers();
    request.selected = lists_->selected_count(r);
    request.ai_clean = settings_.plugins.ai_clean;
    request.own_window = static_cast<platform::WindowHandle>(winId());
    paste_->click2(request);
}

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
    if (settings_.plugins.quick_search && event->key() == Qt::Key_H) {
        // A held key searches once.
        if (event->isAutoRepeat()) {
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
    fit_->on_resize(event->spontaneous());
}

bool Window::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    // The application filter normally takes the hotkey first; this catches what it missed.
    if (hotkey_->is_hotkey_event(eventType, message)) {
        QTimer::singleShot(0, this, [this] { _toggle_from_hotkey(); });
        if (result)
            *result = 0;
        return true;
    }
    return QWidget::nativeEvent(eventType, message, result);
}
