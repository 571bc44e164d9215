#include "app/window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QMenu>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRegion>
#include <QResizeEvent>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

#include <exception>

#include "app/hotkey_filter.h"
#include "core/log.h"
#include "app/memory_maintenance.h"
#include "app/startup.h"
#include "clip/clipboard_capture.h"
#include "clip/history_writer.h"
#include "clip/paste_back.h"
#include "list/item_delegate.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "platform/hotkey_tokens.h"
#include "platform/platform.h"
#include "store/database_manager.h"
#include "ui/dialogs.h"
#include "ui/edge_dock.h"
#include "ui/screen_fit.h"

namespace {

// Runs one construction or exit step; a failing step is logged and the next one runs.
template <typename F>
void guarded(const char* step, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qCWarning(lyui).noquote() << QString::fromLatin1(step) << QStringLiteral(" 失败: ")
                                  << QString::fromUtf8(e.what());
    }
}

bool close_without_exit(const settings::Json& set_data) {
    if (!set_data.is_object())
        return false;
    const auto it = set_data.find("close_without_exit");
    if (it == set_data.end())
        return true;
    return settings::_as_bool(*it, true);
}

// An empty or zero hot-zone width means the standard 8 px.
int hotzone_from(const settings::Json& value) {
    return ui::effective_hotzone_px(settings::_as_int(value, 8));
}

}  // namespace

Window::Window(QWidget* parent) : QWidget(parent) {
    app::file_init();
    set_data = app::read_settings();

    edge_auto_hide = settings::_as_bool(set_data.value("edge_auto_hide", settings::Json()), true);
    _edge_hotzone_px = hotzone_from(set_data.value("edge_hotzone_px", settings::Json()));
    maxdata = settings::_as_int(set_data.value("maxdata", settings::Json()), 100);
    is_pasting = false;

    setupUi(this,
            settings::_as_bool(set_data.value("quick_search_button", settings::Json()), true));

    dock =
        new ui::EdgeDock(this,
                         ui::EdgeDock::State{moved, isRightMenu, edge_auto_hide, _edge_hotzone_px,
                                             _docked_edge, _docked_rect, metrics, is_pasting},
                         ui::EdgeDock::Hooks{[this] { return _get_cursor_pos_xy_fallback(); },
                                             [this](int delay, bool force, const QString& reason) {
                                                 _schedule_memory_maintenance(delay, force, reason);
                                             },
                                             [this] {
                                                 if (memory)
                                                     memory->note_user_action();
                                             }},
                         this);
    {
        ui::ScreenFit::Hooks fit_hooks;
        fit_hooks.work_area_by_window = [this] { return _update_screen_metrics_by_window(); };
        fit_hooks.post_show_fix = [this] { _post_show_fix(); };
        fit_hooks.dpi_compensation_possible =
            QString::fromLatin1(platform::backend_name()) == QLatin1String("win");
        fit_hooks.awareness = [] {
            return QString::fromStdString(platform::_ly_win_get_awareness_str());
        };
        fit_hooks.monitor_dpi = [this] {
            return platform::_ly_win_get_monitor_dpi_for_hwnd(
                static_cast<platform::WindowHandle>(winId()));
        };
        fit = new ui::ScreenFit(this, fit_hooks, this);
    }

    guarded("font", [] { QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 9)); });
    guarded("style", [this] {
        // The Windows look where it exists, Qt's own elsewhere.
        if (!QApplication::setStyle(QStringLiteral("windowsvista")))
            QApplication::setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(_qss_cache);
    });

    format_status = set_data.value("format_status", false) ? 1 : 0;
    excel_copy_as_text = set_data.value("excel_copy_as_text", true);
    list::show_image_list = set_data.value("show_image_list", false) ? 1 : 0;
    list::show_delete_button = set_data.value("quick_delete_list", true) ? 1 : 0;

    setWindowIcon(QIcon(QStringLiteral("./icon/icon.ico")));

    guarded("screen metrics", [this] { _update_screen_metrics_by_point(); });
    const QPoint start = ui::initial_window_position(metrics, width());
    x0 = start.x();
    y0 = start.y();

    connect(pushButton, &QPushButton::clicked, this,
            [this] { exitUI(QStringLiteral("mainButton")); });
    connect(pushButton_2, &QPushButton::clicked, this, [this] { show_or_hide(); });

    list::ListController::Hooks hooks{
        [this](int r) { return r == 1 ? list_2 : list; },
        [] {
            return app::db_manager ? QDir::current().absoluteFilePath(
                                         QString::fromStdString(app::db_manager->db_path()))
                                   : QString();
        },
        [this] { return is_pasting; }, [this] { return tabWidget->currentIndex(); },
        [](const QModelIndex&) {}};
    lists = new list::ListController(hooks, this);
    connect(tabWidget, &QStackedWidget::currentChanged, this,
            [this](int i) { _refresh_hover_state(i); });

    clip::PasteBack::Hooks paste_hooks{
        [this](int r) { return get_current_item_datas(r); },
        [this](int r) {
            QListView* view = _get_view_by_tab(r);
            return view && view->selectionModel() ? view->selectionModel()->selectedIndexes().size()
                                                  : 0;
        },
        [this] {
            const settings::Json plugins =
                settings::_ensure_dict(set_data.value("plugins", settings::Json()));
            return settings::_as_bool(plugins.value("ai_clean", settings::Json()), true);
        },
        [this] { return static_cast<platform::WindowHandle>(winId()); },
        [this] { _mark_memory_dirty(QStringLiteral("set_clipboard")); }};
    paste = new clip::PasteBack(is_pasting, paste_hooks, this);
    connect(list, &QListView::clicked, this, [this] { click2(0); });
    connect(list_2, &QListView::clicked, this, [this] { click2(1); });

    guarded("hotkey", [this] {
        _hotkey_id = 1;
        _hotkey_hwnd = static_cast<quintptr>(winId());
        _hotkey_filter = _ensure_hotkey_filter();
        _apply_global_hotkey();
    });

    guarded("translator", [this] { install_translator(); });

    capture = new clip::ClipboardCapture(
        QApplication::clipboard(), [this] { return is_pasting; },
        [this](const store::HistoryItem& item) { write_json(item, 0); }, this);
    capture->_clip_debounce_ms =
        clip::debounce_ms_from_setting(set_data.value("clip_debounce_ms", settings::Json()));
    capture->excel_copy_as_text = excel_copy_as_text;
    capture->format_status = format_status != 0;

    QPixmapCache::setCacheLimit(10240);

    tp = new QSystemTrayIcon(QIcon(QStringLiteral("./icon/icon.ico")), this);
    tp->setToolTip(QStringLiteral("澜钥剪贴"));
    minui();

    connect(this, &Window::updateSignal, this, [this] { show_data(); });

    autoshow = app::get_autoshow_setting(set_data);
    isShow = autoshow;
    guarded("move", [this] { move(x0, y0); });
    if (!autoshow)
        hide();
    _need_refresh = true;

    app::MemoryMaintenance::Hooks memory_hooks;
    memory_hooks.drop_caches = [this] {
        QPixmapCache::clear();
        if (item_delegate())
            item_delegate()->clear_caches();
        if (model0())
            model0()->drop_caches();
        if (model1())
            model1()->drop_caches();
    };
    memory_hooks.trim = [] { return platform::trim_working_set(); };
    memory =
        new app::MemoryMaintenance(this, memory_hooks, app::MemoryMaintenance::Intervals{}, this);
    memory->_setup_memory_maintenance();
}

Window::~Window() {
    try {
        _release_global_hotkey();
    } catch (...) {
    }
}

store::DatabaseManager* Window::db_manager() const {
    return app::db_manager.get();
}

void Window::install_translator() {
    const QString dir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    auto* t = new QTranslator(this);
    if (t->load(QStringLiteral("qtbase_zh_CN"), dir) || t->load(QStringLiteral("qt_zh_CN"), dir)) {
        QApplication::installTranslator(t);
        translator_ = t;
    } else {
        delete t;
    }
}

void Window::minui() {
    tray_action_toggle = new QAction(QStringLiteral("&显示"), this);
    connect(tray_action_toggle, &QAction::triggered, this, [this] { show_or_hide(); });
    tray_action_exit = new QAction(QStringLiteral("&退出"), this);
    connect(tray_action_exit, &QAction::triggered, this,
            [this] { exitUI(QStringLiteral("otherButton")); });
    tray_menu_ = new QMenu(this);
    tray_menu_->addAction(tray_action_toggle);
    tray_menu_->addAction(tray_action_exit);
    tp->setContextMenu(tray_menu_);
    tp->show();
    connect(tp, &QSystemTrayIcon::activated, this, &Window::act);
}

void Window::act(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    try {
        dock->stop_animation();
        if (!isVisible() || isMinimized()) {
            show_or_hide();
        } else {
            raise();
            activateWindow();
            QApplication::setActiveWindow(this);
        }
        moved = false;
        dock->update_mask();  // raised where it is, whole
        hide_or_show(QStringLiteral("show"));
    } catch (const std::exception& e) {
        qCWarning(lyui).noquote() << QStringLiteral("Error in act: ")
                                  << QString::fromUtf8(e.what());
    }
}

void Window::show_or_hide() {
    if (is_pasting)
        return;
    if (isVisible() && !isMinimized()) {
        // A docked window counts as shown: the toggle hides it.
        hide();
        _schedule_memory_maintenance(800, false, QStringLiteral("toggle_hide"));
        isShow = false;
        return;
    }
    guarded("stop slide", [this] { dock->stop_animation(); });
    QPoint at;
    guarded("cursor", [this, &at] { at = _get_cursor_pos_xy_fallback(); });
    guarded("selection", [this] {
        list->clearSelection();
        list_2->clearSelection();
    });
    guarded("clamp", [this, &at] {
        _update_screen_metrics_by_point(at);
        at = _clamp_xy_to_screen(at.x(), at.y(), 4);
    });
    guarded("tray", [this] {
        if (tp)
            tp->setVisible(true);
    });
    guarded("move", [this, &at] { move(at); });
    fit->_ly_pre_show_fitted = true;
    guarded("show", [this] {
        showNormal();
        show();
        raise();
        activateWindow();
        QApplication::setActiveWindow(this);
    });
    isShow = true;
    guarded("hotkey", [this] { _schedule_hotkey_rebind(QStringLiteral("show_or_hide_show")); });
    moved = false;
    dock->update_mask();  // whole again, if it was docked when hidden
    hide_or_show(QStringLiteral("show"));
    emit updateSignal();
    guarded("post show", [this] { fit->schedule_post_show_fix({0, 120, 360}); });
}

void Window::hide_or_show(const QString& mode, QEvent* event) {
    dock->hide_or_show(mode, event);
}
void Window::startAnimation(int x, int y) {
    dock->startAnimation(x, y);
}
void Window::_edge_hot_check() {
    dock->_edge_hot_check();
}
QRect Window::_update_screen_metrics_by_point(std::optional<QPoint> point) {
    return dock->_update_screen_metrics_by_point(point);  // the cursor when no point is given
}
QRect Window::_update_screen_metrics_by_window() {
    return dock->_update_screen_metrics_by_window();
}
QPoint Window::_clamp_xy_to_screen(int x, int y, int pad) {
    return dock->_clamp_xy_to_screen(x, y, pad);
}

QPoint Window::_get_cursor_pos_xy_fallback() const {
    // Qt's position is in logical coordinates, which the screen metrics use too; the
    // system's own is the fallback when Qt knows no screen.
    if (!QGuiApplication::screens().isEmpty())
        return QCursor::pos();
    if (const auto p = platform::_win_get_cursor_pos_xy())
        return QPoint(p->first, p->second);
    return QPoint(0, 0);
}

void Window::_ensure_window_in_screen(int pad, bool allow_resize, const QString& reason,
                                      bool ignore_visible) {
    fit->_ensure_window_in_screen(pad, allow_resize, reason, ignore_visible);
}
void Window::_schedule_fit_in_screen(int delay_ms, const QString& reason) {
    fit->_schedule_fit_in_screen(delay_ms, reason);
}
void Window::_prepare_show_geometry(const QString& reason) {
    fit->_prepare_show_geometry(reason);
}

void Window::_post_show_fix() {
    if (!isVisible() || isMinimized())
        return;
    guarded("models", [this] { _ensure_list_models(); });
    guarded("side bars", [this] {
        side1->_hide_and_expand();
        side2->_hide_and_expand();
    });
    for (QListView* view : {list, list_2}) {
        guarded("list", [this, view] {
            view->setMouseTracking(true);
            view->viewport()->setMouseTracking(true);
            view->viewport()->setAttribute(Qt::WA_Hover, true);
            // Walking the rows costs tens of milliseconds with a million of them: only when
            // the rows, the model or the view's size changed since the last pass.
            if (lists->layout_outdated(view))
                view->doItemsLayout();
            view->viewport()->update();
            view->update();
        });
    }
    guarded("pages", [this] {
        if (tabWidget->count() >= 2) {
            tabWidget->setUpdatesEnabled(false);
            const int current = tabWidget->currentIndex();
            tabWidget->setCurrentIndex(current == 0 ? 1 : 0);
            tabWidget->setCurrentIndex(current);
            tabWidget->setUpdatesEnabled(true);
        }
    });
    guarded("hover", [this] {
        _refresh_hover_state(0);
        _refresh_hover_state(1);
    });
}

void Window::apply_runtime_settings(const settings::Json& data) {
    if (data.is_object())
        set_data = data;
    guarded("edge_auto_hide", [this] {
        edge_auto_hide =
            settings::_as_bool(set_data.value("edge_auto_hide", settings::Json()), true);
    });
    guarded("edge_hotzone_px", [this] {
        const auto it = set_data.find("edge_hotzone_px");
        if (it != set_data.end() && (it->is_number() || it->is_string()))
            _edge_hotzone_px = hotzone_from(*it);
    });
}

void Window::exitUI(const QString& buttonSource) {
    if (is_pasting)
        return;
    if (buttonSource == QLatin1String("mainButton") && close_without_exit(set_data)) {
        show_or_hide();
        _schedule_hotkey_rebind(QStringLiteral("exitUI_hide"));
        return;
    }
    end_program();
}

void Window::end_program() {
    _ly_quitting = true;
    guarded("hotkey", [this] { _release_global_hotkey(); });
    guarded("tray", [this] {
        if (tp)
            tp->hide();
    });
    guarded("store", [] {
        if (app::db_manager)
            app::db_manager->close();
    });
    QApplication::quit();
}

void Window::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (close_without_exit(set_data)) {
        hide();
        isShow = false;
        _schedule_hotkey_rebind(QStringLiteral("closeEvent_hide"));
        return;
    }
    exitUI(QStringLiteral("mainButton"));
}

void Window::write_json(const store::HistoryItem& new_data, int r) {
    if (is_pasting || !db_manager())
        return;
    const auto outcome = clip::store_record(*db_manager(), new_data, r, maxdata);
    if (!outcome.stored)
        return;
    clip::delete_pruned_images(outcome.removed, app::APP_DIR);
    _mark_memory_dirty(QStringLiteral("write_json"));
    // Shown: the record goes on top of the list at once; hidden: the lists refresh at the
    // next show.
    if (isShow && isVisible()) {
        bool shown = false;
        try {
            shown = _incremental_after_write(r);
        } catch (const std::exception&) {
        }
        if (!shown)
            _schedule_refresh(r);
    } else {
        _need_refresh = true;
    }
}

bool Window::_ensure_list_models() {
    return lists->_ensure_list_models();
}
bool Window::_incremental_after_write(int r) {
    return lists->_incremental_after_write(r);
}
store::HistoryItem Window::get_current_item_datas(int r) {
    return lists->get_current_item_datas(r);
}
void Window::show_data(std::optional<int> r) {
    lists->show_data(r);
}
void Window::_schedule_refresh(std::optional<int> r, int delay_ms) {
    lists->_schedule_refresh(r, delay_ms);
}
QListView* Window::_get_view_by_tab(int r) const {
    return lists->_get_view_by_tab(r);
}
void Window::_refresh_hover_state(int r) {
    lists->_refresh_hover_state(r);
}
list::ClipboardListModel* Window::model0() const {
    return lists->model0;
}
list::ClipboardListModel* Window::model1() const {
    return lists->model1;
}
list::ClipboardItemDelegate* Window::item_delegate() const {
    return lists->item_delegate;
}

void Window::apply_search_keyword(const QString& keyword) {
    _ensure_list_models();
    lists->model0->set_keyword(keyword);
    lists->model1->set_keyword(keyword);
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Records captured while hidden appear when the window is shown.
    if (_need_refresh) {
        _need_refresh = false;
        _schedule_refresh(std::nullopt, 0);
    }
    guarded("show fit", [this] { fit->on_show(); });
}

void Window::enterEvent(QEvent* event) {
    dock->enter();
    QWidget::enterEvent(event);
}

void Window::leaveEvent(QEvent* event) {
    if (!dock->leave(event))
        QWidget::leaveEvent(event);
}

void Window::mousePressEvent(QMouseEvent* event) {
    dock->mouse_press(event);
}

void Window::mouseMoveEvent(QMouseEvent* event) {
    dock->mouse_move(event);
}

void Window::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    const bool relevant = event->type() == QEvent::WindowStateChange;
    guarded("change fit", [this, relevant] { fit->on_change(relevant); });
}

void Window::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager may stop a docked window short of where it was sent.
    if (dock && moved && !dock->sliding())
        dock->update_mask();
    if (fit)
        fit->on_move();
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fit)
        fit->on_resize(event->spontaneous());
    // A frameless window keeps its rounded corners through a mask, which needs no
    // compositing window manager; docked, only its strip at the edge shows.
    if (dock)
        dock->update_mask();
}

void Window::click2(int r) {
    paste->click2(r, QGuiApplication::keyboardModifiers());
}

void Window::_apply_global_hotkey() {
    _release_global_hotkey();
    _hotkey_hwnd = static_cast<quintptr>(winId());
    const settings::Json hk = set_data.value("hotkey", settings::Json::array({"super", "v"}));
    const auto tokens = platform::_normalize_hotkey_tokens(hk);
    const platform::Result r = platform::_register_hotkey(_hotkey_id, tokens, _hotkey_hwnd);
    if (!r.ok) {
        last_hotkey_error = QString::fromStdString(r.message);
        qCWarning(lyui).noquote() << QStringLiteral("注册主热键失败：%1").arg(last_hotkey_error);
        const QString platform_name = QGuiApplication::platformName();
        // Without a real screen there is nobody to read the dialog.
        if (platform_name != QLatin1String("offscreen") &&
            platform_name != QLatin1String("minimal"))
            ui::ly_warn(this, QStringLiteral("快捷键注册失败"),
                        last_hotkey_error +
                            QStringLiteral("\n\n建议换一个未被占用的组合键（例如：Ctrl+Alt+V）。"));
    } else {
        last_hotkey_error.clear();
    }
    if (!_hotkey_filter)
        _hotkey_filter = _ensure_hotkey_filter();
    if (_hotkey_filter)
        _hotkey_filter->bind(_hotkey_id, [this] { _toggle_from_hotkey(); });
}

void Window::_release_global_hotkey() {
    if (!_hotkey_hwnd)
        _hotkey_hwnd = static_cast<quintptr>(winId());
    if (_hotkey_filter)
        _hotkey_filter->unbind(_hotkey_id);
    platform::_unregister_hotkey(_hotkey_id, _hotkey_hwnd);
}

void Window::_schedule_hotkey_rebind(const QString&) {
    // Only Windows ties the hotkey to a window handle that may change on hiding.
    if (QString::fromLatin1(platform::backend_name()) != QLatin1String("win") || _ly_quitting)
        return;
    QTimer::singleShot(0, this, [this] { _apply_global_hotkey(); });
    QTimer::singleShot(200, this, [this] { _apply_global_hotkey(); });
}

void Window::_toggle_from_hotkey() {
    if (tray_action_toggle)
        tray_action_toggle->trigger();
    else
        show_or_hide();
}

bool Window::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    // The application filter normally takes the hotkey first; this catches what it missed.
    if (platform::hotkey_id_from_native_event(eventType.constData(), message) == _hotkey_id) {
        QTimer::singleShot(0, this, [this] { _toggle_from_hotkey(); });
        if (result)
            *result = 0;
        return true;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void Window::_schedule_memory_maintenance(int delay_ms, bool force, const QString& reason) {
    if (memory)
        memory->_schedule_memory_maintenance(delay_ms, force, reason);
}

void Window::_mark_memory_dirty(const QString& reason) {
    if (memory)
        memory->_mark_memory_dirty(reason);
}
