// The main window in process, on the fake platform backend: what it takes from the
// settings, the tray menu, hiding versus ending, the runtime settings, writing a captured
// record, the hotkey's registration and paste-back into the window below.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <SQLiteCpp/Database.h>
#include <QMessageBox>
#include <QSignalSpy>
#include "app/global_hotkey.h"
#include "app/memory_maintenance.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/window.h"
#include "clip/clipboard_capture.h"
#include "clip/paste_back.h"
#include "list/item_delegate.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "list/search_indexer.h"
#include "platform/fake/fake.h"
#include "store/history_store.h"
#include "support/dialogs.h"
#include "support/program_folder.h"
#include "support/widgets.h"
#include "ui/edge_dock.h"
#include "ui/settings_window.h"
#include "ui/switch_button.h"
#include "ui/tray.h"
#include "ui/ui_form.h"

namespace fake = platform::fake;

class TestWindow : public QObject {
    Q_OBJECT

  private:
    harness::ProgramFolder folder_;
    std::unique_ptr<Window> w_;

    void make(const QByteArray& settings) {
        QCOMPARE(folder_.open(settings), QString());
        w_ = folder_.build_window();
        QVERIFY(w_);
    }

    void add_text(const char* text) {
        store::HistoryItem item;
        item.type = "text";
        item.icon = "./icon/text.png";
        item.data = text;
        folder_.store()->add_item(item);
    }

    // Runs the event loop until the program ends or `ms` pass; true when it ended.
    // True when the application's loop ends by itself within `ms`. The time-out is a timer
    // of this call: when the loop ends sooner, it goes with the call and can never fire
    // inside a later test.
    bool runs_until_quit(int ms) {
        bool timed_out = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] {
            timed_out = true;
            QApplication::quit();
        });
        limit.start(ms);
        QApplication::exec();
        return !timed_out;
    }

  private slots:
    void init() { fake::reset(); }

    void cleanup() {
        const int unanswered = harness::cancel_waits();
        w_.reset();
        folder_.close();
        QCOMPARE(unanswered, 0);  // every dialog a test answers came
    }

    // A history without a search index (an older version's) gets it filled beside the
    // running program; the search box tells how far it is until it is done.
    void search_index_filled_in_the_background() {
        QCOMPARE(folder_.open("{}"), QString());
        for (int i = 0; i < 3000; ++i)
            add_text(i % 10 ? "record" : "record needle");
        {
            SQLite::Database raw(folder_.store()->db_path(), SQLite::OPEN_READWRITE);
            for (const char* t : {"lyclip_search_ins", "lyclip_search_del", "lyclip_search_upd"})
                raw.exec(std::string("DROP TRIGGER ") + t);
            raw.exec("DROP TABLE lyclip_search");
            raw.exec("DROP TABLE lyclip_search_state");
        }
        folder_.store()->reopen();
        QVERIFY(!folder_.store()->search_index_ready());
        w_ = folder_.build_window();
        QVERIFY(w_);
        QTRY_VERIFY_WITH_TIMEOUT(folder_.store()->search_index_ready(), 20000);
        QTRY_COMPARE(w_->form()->search_box->placeholderText(), QStringLiteral("搜索内容"));
        QCOMPARE(folder_.store()->count_items(0, "needle"), 300LL);
        w_->form()->set_search_progress(42);
        QCOMPARE(w_->form()->search_box->placeholderText(), QStringLiteral("搜索内容（索引 42%）"));
    }

    void settings_become_fields() {
        make(R"({"maxdata": "250", "edge_hotzone_px": 0, "format_status": "yes",
                 "excel_copy_as_text": false, "edge_auto_hide": "关", "autoshow": false})");
        QCOMPARE(w_->maxdata(), 250LL);
        QCOMPARE(w_->dock()->hotzone_px(), 8);
        QCOMPARE(w_->capture()->format_status, true);
        QCOMPARE(w_->capture()->excel_copy_as_text, false);
        QCOMPARE(w_->dock()->edge_auto_hide(), false);
        QCOMPARE(w_->autoshow(), false);
        QCOMPARE(w_->isShow(), false);
        QCOMPARE(w_->lists()->stale(), true);
        QCOMPARE(w_->is_pasting(), false);
        QVERIFY(!w_->isVisible());
        // The folders and the completed settings file are there.
        for (const char* d : {"img", "data", "img/common"})
            QVERIFY(QDir(QString::fromLatin1(d)).exists());
        QVERIFY(harness::read_all(QStringLiteral("data/setting.ini"))
                    .contains("\"quick_search_button\": true"));
    }

    void tray_menu() {
        make("{}");
        QVERIFY(w_->tray() && w_->tray()->icon());
        const QList<QAction*> actions = w_->tray()->icon()->contextMenu()->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("&显示"));
        QCOMPARE(actions[1]->text(), QStringLiteral("&退出"));
        QCOMPARE(actions[0], w_->tray()->toggle_action());
        // The show entry toggles the window.
        w_->show();
        QVERIFY(w_->isShow());
        actions[0]->trigger();
        QVERIFY(!w_->isVisible());
        QCOMPARE(w_->isShow(), false);
        actions[0]->trigger();
        QVERIFY(w_->isVisible());
        QCOMPARE(w_->isShow(), true);
    }

    void initial_position() {
        make("{}");
        const ui::ScreenMetrics& m = w_->dock()->metrics();
        const QPoint p = w_->initial_position();
        QCOMPARE(p.x(), m.sc_right - w_->width() - 100);
        QCOMPARE(p.y(), m.sc_top + (m.sc_height - ui::WINDOW_HEIGHT) / 2);
        QCOMPARE(w_->pos(), p);
        // Without any screen information: the 1920 x 1080 fallback.
        QCOMPARE(ui::initial_window_position(ui::ScreenMetrics{}, 300), QPoint(1520, 237));
    }

    void close_hides_to_tray_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("on") << QByteArray(R"({"close_without_exit": true})");
        QTest::newRow("unreadable counts as on")
            << QByteArray(R"({"close_without_exit": "maybe"})");
    }

    void close_hides_to_tray() {
        QFETCH(QByteArray, settings);
        make(settings);
        w_->show();
        QVERIFY(w_->close() == false);  // the close is refused: the window only hides
        QVERIFY(!w_->isVisible());
        QCOMPARE(w_->isShow(), false);
        w_->show();
        w_->exitUI(QStringLiteral("mainButton"));
        QVERIFY(!w_->isVisible());
        QVERIFY(!runs_until_quit(200));
        QVERIFY(folder_.store()->is_open());
        QVERIFY(!w_->quitting());
        QCOMPARE(fake::state().hotkeys.size(), size_t(1));  // still registered
    }

    void exit_ends_the_program_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("how");
        QTest::newRow("tray exit") << QByteArray(R"({"close_without_exit": true})") << "tray";
        QTest::newRow("close button without tray")
            << QByteArray(R"({"close_without_exit": false})") << "button";
        QTest::newRow("window closed without tray")
            << QByteArray(R"({"close_without_exit": false})") << "close";
    }

    void exit_ends_the_program() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, how);
        make(settings);
        w_->show();
        QTimer::singleShot(0, w_.get(), [&] {
            if (how == QLatin1String("tray"))
                w_->tray()->exit_action()->trigger();
            else if (how == QLatin1String("button"))
                w_->exitUI(QStringLiteral("mainButton"));
            else
                w_->close();
        });
        QVERIFY(runs_until_quit(60000));
        QVERIFY(w_->quitting());
        QVERIFY(fake::state().hotkeys.empty());  // released
        QVERIFY(!folder_.store()->is_open());
        QVERIFY(!w_->tray()->icon()->isVisible());
    }

    // While a paste waits for held keys, neither the tray's exit nor the close button
    // does anything.
    void nothing_ends_while_pasting() {
        make(R"({"close_without_exit": false})");
        add_text("held");
        w_->show();
        QTRY_VERIFY(w_->lists()->model0 && w_->lists()->model0->item_at(0).has_value());
        harness::named<QListView>(*w_, "list")->setCurrentIndex(w_->lists()->model0->index(0));
        fake::state().modifiers_down = true;
        w_->click2(0);
        QVERIFY(w_->is_pasting());
        QTimer::singleShot(0, w_.get(), [&] {
            w_->tray()->exit_action()->trigger();
            w_->exitUI(QStringLiteral("mainButton"));
        });
        QVERIFY(!runs_until_quit(300));
        QVERIFY(folder_.store()->is_open());
        QVERIFY(w_->isVisible());
        fake::state().modifiers_down = false;
        QTRY_VERIFY(!w_->is_pasting());
    }

    void runtime_settings() {
        make(R"({"edge_hotzone_px": 12, "maxdata": "100"})");
        QCOMPARE(w_->dock()->hotzone_px(), 12);
        settings::Json next = folder_.settings()->map();
        next["edge_hotzone_px"] = "20";
        next["maxdata"] = "5";
        next["edge_auto_hide"] = false;
        next["close_without_exit"] = false;
        folder_.settings()->adopt(next);
        QCOMPARE(w_->dock()->hotzone_px(), 20);
        QCOMPARE(w_->dock()->edge_auto_hide(), false);
        QCOMPARE(w_->settings().close_without_exit, false);  // read at each use
        QCOMPARE(w_->maxdata(), 100LL);                      // takes effect at the next start
        next["edge_hotzone_px"] = 0;
        folder_.settings()->adopt(next);
        QCOMPARE(w_->dock()->hotzone_px(), 8);
        next["edge_hotzone_px"] = 5;
        folder_.settings()->adopt(next);
        next["edge_hotzone_px"] = settings::Json::array({1});
        folder_.settings()->adopt(next);
        QCOMPARE(w_->dock()->hotzone_px(), 5);  // not a number or text: left as it was
        folder_.settings()->adopt(settings::Json("not a map"));
        QCOMPARE(folder_.settings()->map()["edge_auto_hide"], settings::Json(false));
    }

    // A deep run really empties the list's blocks and the delegate's thumbnails.
    void deep_maintenance_empties_the_caches() {
        make(R"({"show_image_list": true})");
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(QStringLiteral("img/a.png")));
        store::HistoryItem item;
        item.type = "image";
        item.data = "./img/a.png";
        folder_.store()->add_item(item);
        w_->show();
        w_->lists()->_ensure_list_models();
        QTRY_VERIFY(w_->lists()->model0->item_at(0).has_value());
        QVERIFY(!w_->lists()
                     ->item_delegate->_thumb_pixmap(QStringLiteral("./img/a.png"), QSize(250, 20))
                     .isNull());
        QCOMPARE(w_->lists()->model0->cached_block_count(), 1);
        QVERIFY(w_->lists()->item_delegate->thumb_cache_size() >= 1);
        QVERIFY(w_->memory()->_memory_maintenance(true));
        QCOMPARE(w_->lists()->model0->cached_block_count(), 0);
        QCOMPARE(w_->lists()->item_delegate->thumb_cache_size(), 0);
        QCOMPARE(w_->lists()->model0->rowCount(), 1);  // no reset: the rows load again when painted
    }

    void write_json_stores_and_marks_refresh() {
        make(R"({"maxdata": "2"})");
        w_->show();  // the refresh waiting since start is done
        QVERIFY(!w_->lists()->stale());
        w_->close();
        store::HistoryItem item;
        item.type = "text";
        item.icon = "./icon/text.png";
        for (const char* t : {"a", "b", "c"}) {
            item.data = t;
            w_->write_json(item, 0);
        }
        QCOMPARE(folder_.store()->count_items(0), 2LL);  // pruned to maxdata
        QVERIFY(w_->memory()->_ly_mem_dirty);
        QCOMPARE(w_->memory()->_ly_mem_reason, QStringLiteral("write_json"));
        QVERIFY(w_->lists()->stale());  // hidden: the lists refresh at the next show
        // Shown: the record goes on top of the history list without a reset.
        w_->show_or_hide();
        QVERIFY(w_->isShow());
        QVERIFY(!w_->lists()->stale());
        QTRY_COMPARE(w_->lists()->model0->rowCount(), 2);
        const int rows = w_->lists()->model0->rowCount();
        const quint64 token = w_->lists()->model0->query_token();
        item.data = "shown";
        w_->write_json(item, 0);
        QCOMPARE(w_->lists()->model0->head_rows(), 1);
        QCOMPARE(w_->lists()->model0->rowCount(), rows);  // one in on top, one pruned off the end
        QCOMPARE(w_->lists()->model0->item_at(0)->data, store::Json("shown"));
        QCOMPARE(w_->lists()->model0->query_token(), token + 1);
        // With a search running the list is reloaded shortly after instead.
        w_->lists()->model0->set_keyword(QStringLiteral("sh"));
        const quint64 searching = w_->lists()->model0->query_token();
        item.data = "shown again";
        w_->write_json(item, 0);
        QCOMPARE(w_->lists()->model0->head_rows(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(w_->lists()->model0->query_token() > searching, 20000);
        QCOMPARE(w_->lists()->model0->rowCount(), 2);
        // Nothing is stored while a paste runs.
        w_->lists()->model0->set_keyword(QString());
        QTRY_VERIFY(w_->lists()->model0->item_at(0).has_value());
        harness::named<QListView>(*w_, "list")->setCurrentIndex(w_->lists()->model0->index(0));
        fake::state().modifiers_down = true;
        w_->click2(0);
        QVERIFY(w_->is_pasting());
        item.data = "d";
        w_->write_json(item, 0);
        QCOMPARE(folder_.store()->count_items(0, "d"), 0LL);
    }

    // The hotkey of the settings is registered at start, a taken one is reported, a new
    // list is registered at the next registration, and only on Windows does hiding register
    // it again (there the handle it is tied to may change).
    void hotkey_registration() {
        fake::state().taken = {"ctrl+alt+h"};
        make(R"({"hotkey": ["ctrl", "alt", "x"]})");
        QCOMPARE(fake::state().hotkeys[1], std::string("ctrl+alt+x"));
        QVERIFY(w_->hotkey()->last_error().isEmpty());
        settings::Json next = folder_.settings()->map();
        next["hotkey"] = settings::Json::array({"ctrl", "alt", "h"});
        folder_.settings()->adopt(next);
        QCOMPARE(fake::state().hotkeys[1], std::string("ctrl+alt+x"));  // not yet
        w_->hotkey()->_apply_global_hotkey();
        QVERIFY(w_->hotkey()->last_error().contains(QStringLiteral("ctrl+alt+h")));
        QVERIFY(fake::state().hotkeys.empty());

        const int before = fake::state().registrations;
        w_->show();
        w_->close();  // hidden to the tray
        QTest::qWait(250);
        QCOMPARE(fake::state().registrations, before);
        fake::state().backend = "win";
        w_->show();
        w_->close();
        QTRY_COMPARE(fake::state().registrations, before + 2);  // at once and 200 ms later
    }

    // A click puts the record on the clipboard, activates the first titled window below the
    // program's own and types Ctrl+V there 150 ms later; a Ctrl-click pastes nothing.
    void click_pastes_into_the_window_below() {
        make("{}");
        add_text("粘贴我");
        w_->show();
        QTRY_VERIFY(w_->lists()->model0 && w_->lists()->model0->item_at(0).has_value());
        const auto own = static_cast<platform::WindowHandle>(w_->winId());
        fake::state().windows = {own, 11, 12, 13};
        fake::state().titles = {{own, "澜钥剪贴"}, {11, ""}, {12, "编辑器"}, {13, "其他"}};
        fake::state().foreground = own;
        harness::named<QListView>(*w_, "list")->setCurrentIndex(w_->lists()->model0->index(0));

        QSignalSpy ended(w_->paste(), &clip::PasteBack::pasted);
        w_->click2(0);
        QVERIFY(w_->is_pasting());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("粘贴我"));
        QCOMPARE(fake::state().activated, std::vector<platform::WindowHandle>{12});
        QCOMPARE(fake::state().ctrl_v_sent, 0);  // not before the delay
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended[0][0].toBool(), true);
        QCOMPARE(fake::state().ctrl_v_sent, 1);
        QVERIFY(!w_->is_pasting());
        QVERIFY(w_->memory()->_ly_mem_dirty);  // the clipboard's new content is counted

        QApplication::clipboard()->clear();
        clip::PasteRequest ctrl;
        ctrl.item = w_->lists()->get_current_item_datas(0);
        ctrl.modifiers = Qt::ControlModifier;
        w_->paste()->click2(ctrl);
        QVERIFY(!w_->is_pasting());
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }

    // Ctrl+V waits for the window manager to apply the activation (keys typed before would
    // go to the window that still has the focus); one that never reports it gets Ctrl+V
    // where the focus is when the watchdog's time is nearly up.
    void paste_waits_for_the_activation_data() {
        QTest::addColumn<bool>("applied");
        QTest::newRow("applied late") << true;
        QTest::newRow("never reported") << false;
    }

    void paste_waits_for_the_activation() {
        QFETCH(bool, applied);
        make("{}");
        add_text("稍后激活");
        w_->show();
        QTRY_VERIFY(w_->lists()->model0 && w_->lists()->model0->item_at(0).has_value());
        const auto own = static_cast<platform::WindowHandle>(w_->winId());
        fake::state().windows = {own, 12};
        fake::state().titles = {{own, "澜钥剪贴"}, {12, "编辑器"}};
        fake::state().foreground = own;
        fake::state().activation_applies = false;
        w_->paste()->set_watchdog_ms(5000);  // a margin for the pause below on a busy machine
        harness::named<QListView>(*w_, "list")->setCurrentIndex(w_->lists()->model0->index(0));
        QSignalSpy ended(w_->paste(), &clip::PasteBack::pasted);
        w_->click2(0);
        QCOMPARE(fake::state().activated, std::vector<platform::WindowHandle>{12});
        // Well past the usual delay, still waiting for the target.
        QTest::qWait(3 * clip::PasteBack::CTRL_V_DELAY_MS);
        QCOMPARE(fake::state().ctrl_v_sent, 0);
        QVERIFY(w_->is_pasting());
        if (applied)
            fake::state().foreground = 12;
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
        QCOMPARE(ended[0][0].toBool(), true);
        QCOMPARE(fake::state().ctrl_v_sent, 1);
        QVERIFY(!w_->is_pasting());
    }

    // The settings button opens one settings window; what it saves is adopted at once;
    // its restart ends the program marked for a restart.
    void settings_window() {
        make(R"({"edge_auto_hide": true})");
        QCOMPARE(w_->settings_window(), nullptr);
        emit w_->form()->settings_clicked();
        ui::Settings* first = w_->settings_window();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        harness::named<ui::SwitchButton>(*first, "autoshow_sw")
            ->setChecked(false);  // changed, not saved
        first->close();
        emit w_->form()->settings_clicked();
        QCOMPARE(w_->settings_window(), first);
        QVERIFY(first->isVisible());
        QVERIFY(!harness::named<ui::SwitchButton>(*first, "autoshow_sw")
                     ->isChecked());  // what it showed when closed

        harness::named<ui::SwitchButton>(*first, "edge_auto_hide_sw")->setChecked(false);
        harness::on_next_dialog<QMessageBox>([](QWidget* d) {
            for (QAbstractButton* b : static_cast<QMessageBox*>(d)->buttons())
                if (b->text() == QStringLiteral("稍后"))
                    b->click();
        });
        QVERIFY(first->save_setting());
        QCOMPARE(w_->dock()->edge_auto_hide(), false);
        QCOMPARE(folder_.settings()->map()["edge_auto_hide"], settings::Json(false));

        QVERIFY(!w_->restart_requested());
        QTimer::singleShot(0, first, [first] { emit first->restart_requested(); });
        QVERIFY(runs_until_quit(60000));
        QVERIFY(w_->restart_requested());
        QVERIFY(w_->quitting());
    }

    // The instance lock: a second holder is told so; a lock that cannot be made at all (no
    // folder for it) does not count as another instance.
    void instance_lock() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("LYclipboard.lock"));
        {
            app::InstanceLock first(path);
            QVERIFY(!first.held_elsewhere());
            QVERIFY(QFile::exists(path));
            app::InstanceLock second(path);
            QVERIFY(second.held_elsewhere());
        }
        QVERIFY(!QFile::exists(path));  // released with its holder
        app::InstanceLock nowhere(dir.filePath(QStringLiteral("missing/folder/LYclipboard.lock")));
        QVERIFY(!nowhere.held_elsewhere());
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
