// The main window controller in process: what it takes from the settings, the tray menu,
// hiding versus ending, the runtime settings, and writing a captured record.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include "app/memory_maintenance.h"
#include "app/startup.h"
#include "app/window.h"
#include "list/item_delegate.h"
#include "list/list_model.h"
#include "store/database_manager.h"
#include "support/harness.h"
#include "support/program_folder.h"

class TestWindow : public QObject {
    Q_OBJECT

  private:
    harness::ProgramFolder folder_;
    std::unique_ptr<Window> w_;

    void make(const QByteArray& settings) {
        QCOMPARE(folder_.open(settings), QString());
        w_ = std::make_unique<Window>();
    }

    // Runs the event loop until the program ends or `ms` pass; true when it ended.
    bool runs_until_quit(int ms = 500) {
        bool timed_out = false;
        QTimer::singleShot(ms, qApp, [&] {
            timed_out = true;
            QApplication::quit();
        });
        QApplication::exec();
        return !timed_out;
    }

  private slots:
    void cleanup() {
        w_.reset();
        folder_.close();
    }

    void settings_become_fields() {
        make(R"({"maxdata": "250", "edge_hotzone_px": 0, "format_status": "yes",
                 "excel_copy_as_text": false, "edge_auto_hide": "关", "autoshow": false})");
        QCOMPARE(w_->maxdata, 250LL);
        QCOMPARE(w_->_edge_hotzone_px, 8);
        QCOMPARE(w_->format_status, 1);
        QCOMPARE(w_->excel_copy_as_text, false);
        QCOMPARE(w_->edge_auto_hide, false);
        QCOMPARE(w_->autoshow, false);
        QCOMPARE(w_->isShow, false);
        QCOMPARE(w_->_need_refresh, true);
        QCOMPARE(w_->is_pasting, false);
        QVERIFY(!w_->isVisible());
        // The folders and the completed settings file are there.
        for (const char* d : {"img", "data", "img/common"})
            QVERIFY(QDir(QString::fromLatin1(d)).exists());
        QVERIFY(harness::read_all(QStringLiteral("data/setting.ini"))
                    .contains("\"quick_search_button\": true"));
    }

    void tray_menu() {
        make("{}");
        QVERIFY(w_->tp);
        const QList<QAction*> actions = w_->tp->contextMenu()->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("&显示"));
        QCOMPARE(actions[1]->text(), QStringLiteral("&退出"));
        QCOMPARE(actions[0], w_->tray_action_toggle);
        // The show entry toggles the window.
        w_->show();
        w_->isShow = true;
        actions[0]->trigger();
        QVERIFY(!w_->isVisible());
        QCOMPARE(w_->isShow, false);
        actions[0]->trigger();
        QVERIFY(w_->isVisible());
        QCOMPARE(w_->isShow, true);
    }

    void initial_position() {
        make("{}");
        const ui::ScreenMetrics& m = w_->metrics;
        QCOMPARE(w_->x0, m.sc_right - w_->width() - 100);
        QCOMPARE(w_->y0, m.sc_top + (m.sc_height - ui::WINDOW_HEIGHT) / 2);
        QCOMPARE(w_->pos(), QPoint(w_->x0, w_->y0));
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
        w_->isShow = true;
        QVERIFY(w_->close() == false);  // the close is refused: the window only hides
        QVERIFY(!w_->isVisible());
        QCOMPARE(w_->isShow, false);
        w_->show();
        w_->exitUI(QStringLiteral("mainButton"));
        QVERIFY(!w_->isVisible());
        QVERIFY(!runs_until_quit(200));
        QVERIFY(app::db_manager->is_open());
        QVERIFY(!w_->_ly_quitting);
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
                w_->tray_action_exit->trigger();
            else if (how == QLatin1String("button"))
                w_->exitUI(QStringLiteral("mainButton"));
            else
                w_->close();
        });
        QVERIFY(runs_until_quit(3000));
        QVERIFY(w_->_ly_quitting);
        QVERIFY(!app::db_manager->is_open());
        QVERIFY(!w_->tp->isVisible());
    }

    void nothing_ends_while_pasting() {
        make(R"({"close_without_exit": false})");
        w_->show();
        w_->is_pasting = true;
        QTimer::singleShot(0, w_.get(), [&] {
            w_->tray_action_exit->trigger();
            w_->exitUI(QStringLiteral("mainButton"));
        });
        QVERIFY(!runs_until_quit(300));
        QVERIFY(app::db_manager->is_open());
        QVERIFY(w_->isVisible());
    }

    void runtime_settings() {
        make(R"({"edge_hotzone_px": 12, "maxdata": "100"})");
        QCOMPARE(w_->_edge_hotzone_px, 12);
        settings::Json next = w_->set_data;
        next["edge_hotzone_px"] = "20";
        next["maxdata"] = "5";
        next["edge_auto_hide"] = false;
        w_->apply_runtime_settings(next);
        QCOMPARE(w_->_edge_hotzone_px, 20);
        QCOMPARE(w_->edge_auto_hide, false);
        QCOMPARE(w_->maxdata, 100LL);  // takes effect at the next start
        next["edge_hotzone_px"] = 0;
        w_->apply_runtime_settings(next);
        QCOMPARE(w_->_edge_hotzone_px, 8);
        next["edge_hotzone_px"] = settings::Json::array({1});
        w_->apply_runtime_settings(next);
        QCOMPARE(w_->_edge_hotzone_px, 8);  // not a number or text: left as it was
        w_->apply_runtime_settings(settings::Json("not a map"));
        QCOMPARE(w_->set_data["edge_auto_hide"], settings::Json(false));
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
        app::db_manager->add_item(item);
        w_->show();
        w_->_ensure_list_models();
        QTRY_VERIFY(w_->model0()->item_at(0).has_value());
        QVERIFY(!w_->item_delegate()
                     ->_thumb_pixmap(QStringLiteral("./img/a.png"), QSize(250, 20))
                     .isNull());
        QCOMPARE(w_->model0()->cached_block_count(), 1);
        QVERIFY(w_->item_delegate()->thumb_cache_size() >= 1);
        QVERIFY(w_->memory->_memory_maintenance(true));
        QCOMPARE(w_->model0()->cached_block_count(), 0);
        QCOMPARE(w_->item_delegate()->thumb_cache_size(), 0);
        QCOMPARE(w_->model0()->rowCount(), 1);  // no reset: the rows load again when painted
    }

    void write_json_stores_and_marks_refresh() {
        make(R"({"maxdata": "2"})");
        w_->_need_refresh = false;
        store::HistoryItem item;
        item.type = "text";
        item.icon = "./icon/text.png";
        for (const char* t : {"a", "b", "c"}) {
            item.data = t;
            w_->write_json(item, 0);
        }
        QCOMPARE(app::db_manager->count_items(0), 2LL);  // pruned to maxdata
        QVERIFY(w_->memory->_ly_mem_dirty);
        QCOMPARE(w_->memory->_ly_mem_reason, QStringLiteral("write_json"));
        QVERIFY(w_->_need_refresh);  // hidden: the lists refresh at the next show
        // Shown: the record goes on top of the history list without a reset.
        w_->show();
        w_->isShow = true;
        w_->_ensure_list_models();
        const int rows = w_->model0()->rowCount();
        const quint64 token = w_->model0()->query_token();
        item.data = "shown";
        w_->write_json(item, 0);
        QCOMPARE(w_->model0()->head_rows(), 1);
        QCOMPARE(w_->model0()->rowCount(), rows);  // one in on top, one pruned off the end
        QCOMPARE(w_->model0()->item_at(0)->data, store::Json("shown"));
        QCOMPARE(w_->model0()->query_token(), token + 1);
        // With a search running the list is reloaded shortly after instead.
        w_->model0()->set_keyword(QStringLiteral("sh"));
        const quint64 searching = w_->model0()->query_token();
        item.data = "shown again";
        w_->write_json(item, 0);
        QCOMPARE(w_->model0()->head_rows(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(w_->model0()->query_token() > searching, 2000);
        QCOMPARE(w_->model0()->rowCount(), 2);
        w_->is_pasting = true;
        item.data = "d";
        w_->write_json(item, 0);
        QCOMPARE(app::db_manager->count_items(0, "d"), 0LL);
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
