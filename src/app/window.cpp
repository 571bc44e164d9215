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

#include "app/log.h"
#include "app/startup.h"
#include "clip/clipboard_capture.h"
#include "clip/history_writer.h"
#include "clip/paste_back.h"
#include "list/item_delegate.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "platform/platform.h"
#include "store/database_manager.h"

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
    const long long px = settings::_as_int(value, 8);
    return px == 0 ? 8 : static_cast<int>(px);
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

    guarded("screen metrics", [this] {
        metrics = ui::ScreenMetrics::from_rect(ui::work_area_at(QCursor::pos(), this));
    });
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
        [this] { return static_cast<platform::WindowHandle>(winId()); }, nullptr};
    paste = new clip::PasteBack(is_pasting, paste_hooks, this);
    connect(list, &QListView::clicked, this, [this] { click2(0); });
    connect(list_2, &QListView::clicked, this, [this] { click2(1); });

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
}

Window::~Window() = default;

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
    if (reason == QSystemTrayIcon::DoubleClick)
        show_or_hide();
}

void Window::show_or_hide() {
    if (is_pasting)
        return;
    if (isVisible()) {
        hide();
        isShow = false;
    } else {
        show();
        raise();
        activateWindow();
        isShow = true;
    }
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
        return;
    }
    end_program();
}

void Window::end_program() {
    _ly_quitting = true;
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
        QTimer::singleShot(0, this, [this] { show_data(); });
    }
    QTimer::singleShot(0, this, [this] {
        side1->_hide_and_expand();
        side2->_hide_and_expand();
        _refresh_hover_state(0);
        _refresh_hover_state(1);
    });
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A frameless window keeps its rounded corners through a mask, which needs no
    // compositing window manager.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void Window::click2(int r) {
    paste->click2(r, QGuiApplication::keyboardModifiers());
}
