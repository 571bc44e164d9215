// The settings window on a settings file in a temporary program folder, with the fake
// platform backend: its frame, what each page shows, the exact file a save writes, the
// restart question, the autostart switch and the Win+V card.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/fake/fake.h"
#include "settings/search_presets.h"
#include "settings/settings_file.h"
#include "settings/settings_service.h"
#include "store/history_store.h"
#include "support/dialogs.h"
#include "support/files.h"
#include "support/widgets.h"
#include "ui/group_page.h"
#include "ui/settings_window.h"
#include "ui/switch_button.h"

namespace fake = platform::fake;
using settings::Json;

namespace {

// The map a save writes when nothing on the pages was touched, for a default file.
Json untouched() {
    // save_writes() lays a row's changes over this map and compares the result with the saved
    // file, so a new key in the saved settings has to be added here too.
    Json d = Json::object();
    // The limit is saved as text even when the file held a number: 3000 comes back as "3000".
    d["maxdata"] = "100";
    d["autoshow"] = true;
    d["close_without_exit"] = true;
    d["edge_auto_hide"] = true;
    d["format_status"] = false;
    d["show_image_list"] = false;
    d["quick_delete_list"] = true;
    d["quick_search_button"] = true;
    // Unlike maxdata this stays a number, and a stored value such as 12 survives a save.
    d["edge_hotzone_px"] = 8;
    d["excel_copy_as_text"] = true;
    // Only "enable" is written for grouping; another key stored beside it, such as a colour, is
    // dropped.
    d["grouping"] = Json{{"enable", true}};
    d["hotkey"] = Json::array({"super", "v"});
    Json p = Json::object();
    p["quick_search"] = true;
    p["search_engine"] = "kivo";
    // Taken from the preset table, so that the expectation follows the preset if its address
    // changes.
    p["search_template"] = settings::search_engine_preset("kivo").url_template;
    p["ai_clean"] = true;
    p["super_mailmerge"] = true;
    d["plugins"] = p;
    d["cloud_sync"] = settings::DEFAULT_SETTINGS["cloud_sync"];
    d["paste_keys"] = settings::DEFAULT_SETTINGS["paste_keys"];  // carried as the file has it
    return d;
}

}  // namespace

// A test gets its window from open(), which builds the store and the service first. The window is
// a local of the test, so it is gone before cleanup() releases the two objects it was given as
// plain pointers.
class TestSettingsWindow : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString old_cwd_;
    std::unique_ptr<store::HistoryStore> store_;
    std::unique_ptr<settings::SettingsService> service_;

    QString file() const { return dir_->filePath(QStringLiteral("data/setting.ini")); }

    // The settings loaded from `settings_text` as start-up loads them, and a window on them.
    std::unique_ptr<ui::Settings> open(const QByteArray& settings_text) {
        // The file has to be on disk before the service is built, because the service loads its
        // settings from that path.
        harness::write_file(file(), settings_text);
        // The store is made once per test, while the service is built anew on each call. A window
        // uses the service it was opened with, so a test keeps one window at a time.
        if (!store_)
            store_ = std::make_unique<store::HistoryStore>(
                dir_->filePath(QStringLiteral("data/clipboard.db")).toStdString());
        service_ = std::make_unique<settings::SettingsService>(file().toStdString());
        return std::make_unique<ui::Settings>(store_.get(), service_.get());
    }

    // Saves and answers the restart question with "稍后".
    void save_later(ui::Settings& w) {
        // save_setting() asks the restart question before it returns, so the answer must be
        // waiting beforehand.
        harness::press_in_next_box(QStringLiteral("稍后"));
        QVERIFY(w.save_setting());
    }

  private slots:
    void init() {
        // The fake backend's state is shared by the whole program; without the reset, a registry
        // error or autostart flag set by one test would reach the next.
        fake::reset();
        dir_ = std::make_unique<QTemporaryDir>();
        // Read before the change below, since cleanup() needs the former folder to go back to.
        old_cwd_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
    }

    void cleanup() {
        // The count is taken first but compared last: a failing QCOMPARE returns at once and would
        // otherwise skip the rest of the teardown.
        const int unanswered = harness::cancel_waits();
        store_.reset();
        service_.reset();
        // The process leaves the temporary folder before it is deleted, because Windows does not
        // remove a folder that is some process's current directory. The store has been closed
        // above for the same reason.
        QDir::setCurrent(old_cwd_);
        dir_.reset();
        QCOMPARE(unanswered, 0);  // every dialog a test answers came
    }

    void frame() {
        auto w = open("{}");
        QCOMPARE(w->windowTitle(), QStringLiteral("设置"));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        // Qt::Tool consists of several bits, some shared with Qt::Dialog, so a non-zero result is
        // not enough. A plain dialog would give 0x3 here, while a tool window gives the full 0xb.
        QCOMPARE(w->windowFlags() & Qt::Tool, Qt::Tool);
        QCOMPARE(w->size(), QSize(820, 700));
        QCOMPARE(w->minimumSize(), QSize(760, 620));
        QCOMPARE(w->objectName(), QStringLiteral("SettingsRoot"));
        auto* nav = harness::named<QListWidget>(*w, "NavList");
        auto* stack = harness::named<QStackedWidget>(*w, "stack");
        auto* group_page = harness::named<ui::GroupPage>(*w, "group_page");
        QStringList entries;
        for (int i = 0; i < nav->count(); ++i) {
            entries << nav->item(i)->text();
            QVERIFY(!nav->item(i)->icon().isNull());
            QCOMPARE(nav->item(i)->sizeHint(), QSize(150, 40));
        }
        QCOMPARE(entries, (QStringList{"常规", "快捷键", "插件", "分组", "云同步", "关于"}));
        QCOMPARE(nav->width(), 170);
        QCOMPARE(stack->count(), 6);
        QCOMPARE(nav->currentRow(), 0);
        // Choosing an entry must switch the stack to the page with the same index; the last entry,
        // 5, stands for the rest.
        nav->setCurrentRow(5);
        QCOMPARE(stack->currentIndex(), 5);
        QCOMPARE(harness::named<QPushButton>(*w, "GhostBtn")->text(), QStringLiteral("关闭"));
        QCOMPARE(harness::named<QPushButton>(*w, "PrimaryBtn")->text(),
                 QStringLiteral("保存并重启"));
        auto* site = w->findChild<QLabel*>(QStringLiteral("homePage"));
        QVERIFY(site && site->openExternalLinks());
        QVERIFY(site->text().startsWith(QStringLiteral("软件官网：<a href=")));
        // The group page sits in the stack.
        QVERIFY(group_page);
        // Index 3 is the place of "分组" in the entries above. Asking for an ancestor rather than
        // the widget itself lets the page sit inside a wrapper.
        QVERIFY(stack->widget(3)->isAncestorOf(group_page));
    }

    // The look the style sheet gives by name: the footer's save button and the cloud page's
    // sync button are blue with white letters, the close button is not; the hints are grey.
    void looks() {
        auto w = open("{}");
        // These two calls bring about the state in which the loop below expects the sync button to
        // be enabled and drawn in its active colours.
        w->set_sync_available(true);
        w->_apply_enable(true);
        w->show();
        // The pixel checks need a window that is laid out and styled, so the test waits until it
        // is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const auto blue = [](QWidget* b) {
            const QImage i = b->grab().toImage();
            // The point is in the middle of the width and 4 pixels down, inside the border. White
            // has a red value of 255 and fails the test for red below 120, so a light button does
            // not count as blue.
            const QColor c = i.pixelColor(i.width() / 2, 4);  // above the letters
            return c.blue() > 180 && c.red() < 120;
        };
        const auto white_letters = [](QWidget* b) {
            const QImage i = b->grab().toImage();
            int n = 0;
            // Counts nearly white pixels. Blue weighs little in qGray, pure blue giving only 39,
            // so the button's background stays far below 230 and the bright letters are what
            // remains. Asking for more than 20 leaves room for smoothed edges.
            for (int y = 0; y < i.height(); ++y)
                for (int x = 0; x < i.width(); ++x)
                    n += qGray(i.pixel(x, y)) > 230 ? 1 : 0;
            return n;
        };
        const harness::SettingsWindowParts parts{*w};
        for (QPushButton* button :
             {harness::named<QPushButton>(*w, "PrimaryBtn"), parts.sync_button()}) {
            QVERIFY(button->isEnabled());
            QVERIFY(blue(button));
            QVERIFY(white_letters(button) > 20);
        }
        QVERIFY(!blue(harness::named<QPushButton>(*w, "GhostBtn")));
        for (QLabel* hint : {parts.hotkey_preview(), parts.win_v_status()}) {
            // The style sheet's colour is read back from the palette. An opacity of 0.55 is an
            // alpha of about 140, below the limit of 200, whereas an unstyled opaque text has 255.
            const QColor c = hint->palette().color(QPalette::WindowText);
            QVERIFY(c.alpha() < 200 && c.red() < 60);  // rgba(0,0,0,0.55)
        }
    }

    // A sync's stamp made while the window is open is kept by the window's next save, with
    // the cloud settings the page does not show.
    void save_keeps_the_sync_stamp() {
        // Both values were chosen to show up a loss: if the save filled in cloud settings of its
        // own, false and 45 would not come back.
        auto w = open(R"({"cloud_sync": {"verify_ssl": false, "timeout": 45}})");
        // The stamp goes in through the service after the window has been built, so a save from a
        // copy taken at opening would lose it.
        QVERIFY(service_->stamp_sync("2026-12-16 09:30:00"));
        save_later(*w);
        const Json saved = Json::parse(harness::read_all(file()).toStdString());
        QCOMPARE(saved["cloud_sync"]["last_sync"], Json("2026-12-16 09:30:00"));
        QCOMPARE(saved["cloud_sync"]["verify_ssl"], Json(false));
        QCOMPARE(saved["cloud_sync"]["timeout"], Json(45));
    }

    // What the pages show for a stored file.
    void pages_show_the_file() {
        // The file mixes spellings on purpose: the text "否" must count as off, the number 1 as on,
        // and the number 3000 must appear as text. Keys left out, such as close_without_exit and
        // quick_search, show their defaults.
        auto w = open(R"({"autoshow": "否", "format_status": 1, "grouping": {"enable": false},
                          "maxdata": 3000, "hotkey": ["ctrl alt", "f5"],
                          "excel_copy_as_text": false,
                          "plugins": {"ai_clean": false, "search_engine": "baidu"}})");
        QVERIFY(!harness::named<ui::SwitchButton>(*w, "autoshow_sw")->isChecked());
        QVERIFY(harness::named<ui::SwitchButton>(*w, "close_without_exit_sw")->isChecked());
        QVERIFY(harness::named<ui::SwitchButton>(*w, "format_status_sw")->isChecked());
        QVERIFY(!harness::named<ui::SwitchButton>(*w, "group_enable_sw")->isChecked());
        QCOMPARE(harness::named<QComboBox>(*w, "maxdata_num")->currentText(),
                 QStringLiteral("3000"));
        QCOMPARE(harness::named<QComboBox>(*w, "maxdata_num")->count(), 8);
        // The stored modifiers come as one entry, "ctrl alt", which is also how the list offers
        // that combination.
        QCOMPARE(harness::named<QComboBox>(*w, "wk")->currentText(), QStringLiteral("ctrl alt"));
        QCOMPARE(harness::named<QComboBox>(*w, "vk")->currentText(), QStringLiteral("f5"));
        QCOMPARE(harness::named<QComboBox>(*w, "vk")->count(),
                 75);  // a-z, 0-9, 15 named keys, f1-f24
        QStringList modifiers, keys;
        for (int i = 0; i < harness::named<QComboBox>(*w, "wk")->count(); ++i)
            modifiers << harness::named<QComboBox>(*w, "wk")->itemText(i);
        for (int i = 0; i < harness::named<QComboBox>(*w, "vk")->count(); ++i)
            keys << harness::named<QComboBox>(*w, "vk")->itemText(i);
        QCOMPARE(modifiers, (QStringList{"windows(⊞)", "ctrl", "alt", "shift", "ctrl alt",
                                         "ctrl shift", "alt shift", "ctrl alt shift"}));
        // Counting from 0, "a" is 0, so "y" is 24 and "z" is 25; the digits take 26 to 35, and the
        // named keys start with "space" at 36.
        QCOMPARE(keys.mid(24, 14), (QStringList{"y", "z", "0", "1", "2", "3", "4", "5", "6", "7",
                                                "8", "9", "space", "enter"}));
        // "tab" is 38 and "pagedown" 50, which puts "f1" at 51 and "f24" at 74, the last of the 75
        // entries.
        QCOMPARE(keys.mid(38, 14),
                 (QStringList{"tab", "esc", "backspace", "delete", "insert", "up", "down", "left",
                              "right", "home", "end", "pageup", "pagedown", "f1"}));
        QCOMPARE(keys.last(), QStringLiteral("f24"));
        QCOMPARE(harness::SettingsWindowParts{*w}.hotkey_preview()->text(),
                 QStringLiteral("当前设置：ctrl alt + F5"));
        // The preview must follow the boxes at once, without a save. Entry 0 is "windows(⊞)",
        // which the preview writes as "Win", and the key appears in upper case.
        harness::named<QComboBox>(*w, "wk")->setCurrentIndex(0);
        harness::named<QComboBox>(*w, "vk")->setCurrentText(QStringLiteral("v"));
        QCOMPARE(harness::SettingsWindowParts{*w}.hotkey_preview()->text(),
                 QStringLiteral("当前设置：Win + V"));
        QVERIFY(!harness::named<ui::SwitchButton>(*w, "excel_copy_as_text_sw")->isChecked());
        QVERIFY(!harness::named<ui::SwitchButton>(*w, "plugin_ai_clean_sw")->isChecked());
        QVERIFY(harness::named<ui::SwitchButton>(*w, "plugin_quick_search_sw")->isChecked());
        // The engine's id is kept as the item's data, so the check does not depend on the name the
        // user sees.
        QCOMPARE(harness::named<QComboBox>(*w, "search_engine_cb")->currentData().toString(),
                 QStringLiteral("baidu"));
        QCOMPARE(harness::named<QComboBox>(*w, "search_engine_cb")->count(), 6);
        // With a preset engine the template field is only a display: locked, and filled with that
        // engine's address. Only "custom" opens it for typing.
        QVERIFY(!harness::named<QLineEdit>(*w, "search_template_le")->isEnabled());
        QCOMPARE(harness::named<QLineEdit>(*w, "search_template_le")->text(),
                 QStringLiteral("https://www.baidu.com/s?wd={key}"));
    }

    void save_writes_data() {
        QTest::addColumn<QByteArray>("stored");
        // An action is a word with a value, such as "maxdata:500", or the plain word "switches".
        // An empty action saves the window as it was opened.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("changes");  // JSON merged into the untouched map
        QTest::newRow("defaults") << QByteArray("{}") << QString() << QByteArray("{}");
        // Both clip_debounce_ms and mine are missing from the expected map, so the row fails if a
        // save carries unknown keys along.
        QTest::newRow("grouping reduced, unknown keys gone")
            << QByteArray(
                   R"({"grouping": {"enable": false, "color": "red"}, "clip_debounce_ms": 300, "mine": 1})")
            << QString() << QByteArray(R"({"grouping": {"enable": false}})");
        QTest::newRow("hot zone carried over")
            << QByteArray(R"({"edge_hotzone_px": 12})") << QString()
            << QByteArray(R"({"edge_hotzone_px": 12})");
        QTest::newRow("maxdata as text") << QByteArray(R"({"maxdata": 3000})") << QString()
                                         << QByteArray(R"({"maxdata": "3000"})");
        // A limit typed into the file by hand is kept as long as the user does not pick another,
        // which the next row does.
        QTest::newRow("hand-edited maxdata kept")
            << QByteArray(R"({"maxdata": "250"})") << QString()
            << QByteArray(R"({"maxdata": "250"})");
        QTest::newRow("hand-edited maxdata replaced when picked")
            << QByteArray(R"({"maxdata": "250"})") << QStringLiteral("maxdata:500")
            << QByteArray(R"({"maxdata": "500"})");
        // One stored entry with two modifiers is split on saving, so each modifier becomes an
        // array element of its own before the key.
        QTest::newRow("modifiers as one token")
            << QByteArray(R"({"hotkey": ["ctrl alt", "v"]})") << QString()
            << QByteArray(R"({"hotkey": ["ctrl", "alt", "v"]})");
        // "control" is not among the offered modifiers, so the box falls back to its first entry
        // and "super" is saved. The key "b" is known and stays.
        QTest::newRow("modifiers spelled otherwise")
            << QByteArray(R"({"hotkey": ["control", "b"]})") << QString()
            << QByteArray(R"({"hotkey": ["super", "b"]})");
        // The list has "ctrl alt" but not the reverse order, and the order counts, so this too
        // ends as "super".
        QTest::newRow("alt ctrl is no choice")
            << QByteArray(R"({"hotkey": ["alt", "ctrl", "b"]})") << QString()
            << QByteArray(R"({"hotkey": ["super", "b"]})");
        // The list knows "esc" but not "escape", so the key falls back to the first entry, "a",
        // while the valid "ctrl" is kept.
        QTest::newRow("unknown key") << QByteArray(R"({"hotkey": ["ctrl", "escape"]})") << QString()
                                     << QByteArray(R"({"hotkey": ["ctrl", "a"]})");
        QTest::newRow("picked hotkey")
            << QByteArray("{}") << QStringLiteral("hotkey:ctrl shift+f12")
            << QByteArray(R"({"hotkey": ["ctrl", "shift", "f12"]})");
        // The stored address has a space at either end, and the save must trim both.
        QTest::newRow("custom template kept")
            << QByteArray(
                   "{\"plugins\": {\"search_engine\": \"custom\", \"search_template\": \" "
                   "https://mine.example/?s={key} \"}}")
            << QString()
            << QByteArray(
                   "{\"plugins\": {\"search_engine\": \"custom\", \"search_template\": "
                   "\"https://mine.example/?s={key}\"}}");
        QTest::newRow("preset replaces a custom template")
            << QByteArray(
                   "{\"plugins\": {\"search_engine\": \"custom\", \"search_template\": "
                   "\"https://mine.example/?s={key}\"}}")
            << QStringLiteral("engine:bing")
            << QByteArray(
                   "{\"plugins\": {\"search_engine\": \"bing\", \"search_template\": "
                   "\"https://www.bing.com/search?q={key}\"}}");
        // Going from a preset to "custom" only unlocks the field. Its text, the sogou address,
        // stays and is saved as the custom template.
        QTest::newRow("custom keeps the text the field had")
            << QByteArray(R"({"plugins": {"search_engine": "sogou"}})")
            << QStringLiteral("engine:custom")
            << QByteArray(
                   "{\"plugins\": {\"search_engine\": \"custom\", \"search_template\": "
                   "\"https://www.sogou.com/web?query={key}\"}}");
        // "template:" with nothing after it empties the field. The save then writes a fallback
        // address instead of an empty template.
        QTest::newRow("custom with an empty field")
            << QByteArray(
                   "{\"plugins\": {\"search_engine\": \"custom\", \"search_template\": "
                   "\"https://x.example/{key}\"}}")
            << QStringLiteral("template:")
            << QByteArray(
                   "{\"plugins\": {\"search_engine\": \"custom\", \"search_template\": "
                   "\"https://search.example.org/search?q={key}\"}}");
        // Lists only the five switches that the action flips; ai_clean, left alone, keeps its
        // default through the merge of "plugins".
        QTest::newRow("switches") << QByteArray("{}") << QStringLiteral("switches")
                                  << QByteArray(R"({"autoshow": false, "show_image_list": true,
                                                    "excel_copy_as_text": false,
                                                    "plugins": {"quick_search": false, "super_mailmerge": false}})");
    }

    // The file a save writes, exactly.
    void save_writes() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, action);
        QFETCH(QByteArray, changes);
        auto w = open(stored);
        if (action.startsWith(QStringLiteral("maxdata:"))) {
            // The number given to mid() is the length of the prefix, here 8 for "maxdata:", so
            // "500" is left.
            harness::named<QComboBox>(*w, "maxdata_num")->setCurrentText(action.mid(8));
        } else if (action.startsWith(QStringLiteral("hotkey:"))) {
            // The plus sign separates modifiers from key, while modifiers are parted by spaces:
            // "ctrl shift+f12" gives "ctrl shift" and "f12".
            const QStringList parts = action.mid(7).split(QLatin1Char('+'));
            harness::named<QComboBox>(*w, "wk")->setCurrentText(parts[0]);
            harness::named<QComboBox>(*w, "vk")->setCurrentText(parts[1]);
        } else if (action.startsWith(QStringLiteral("engine:"))) {
            harness::named<QComboBox>(*w, "search_engine_cb")
                ->setCurrentIndex(
                    harness::named<QComboBox>(*w, "search_engine_cb")->findData(action.mid(7)));
            QCOMPARE(harness::named<QLineEdit>(*w, "search_template_le")->isEnabled(),
                     action == QStringLiteral("engine:custom"));
        } else if (action.startsWith(QStringLiteral("template:"))) {
            harness::named<QLineEdit>(*w, "search_template_le")->setText(action.mid(9));
        } else if (action == QStringLiteral("switches")) {
            // Each switch is turned to the opposite of what it shows, so the row's expected values
            // are the defaults reversed.
            for (ui::SwitchButton* s :
                 {harness::named<ui::SwitchButton>(*w, "autoshow_sw"),
                  harness::named<ui::SwitchButton>(*w, "show_image_list_sw"),
                  harness::named<ui::SwitchButton>(*w, "excel_copy_as_text_sw"),
                  harness::named<ui::SwitchButton>(*w, "plugin_quick_search_sw"),
                  harness::named<ui::SwitchButton>(*w, "plugin_super_mailmerge_sw")})
                s->setChecked(!s->isChecked());
        }
        Json expected = untouched();
        const Json change = Json::parse(changes.toStdString());
        for (auto it = change.begin(); it != change.end(); ++it) {
            // Objects such as "plugins" are merged key by key, so a row names only what differs.
            // "grouping" is replaced as a whole, as are arrays and plain values; a hotkey of three
            // entries takes the place of the default two.
            if (it.value().is_object() && expected[it.key()].is_object() && it.key() != "grouping")
                expected[it.key()].update(it.value());
            else
                expected[it.key()] = it.value();
        }
        int saved = 0;
        connect(w.get(), &ui::Settings::saved, this, [&] { ++saved; });
        save_later(*w);
        // Comparing the text rather than parsed values makes layout and key order count as well.
        // The expected text comes from the same writer function as the settings file format.
        QCOMPARE(QString::fromUtf8(harness::read_all(file())),
                 QString::fromStdString(settings::settings_file_text(expected)));
        QCOMPARE(saved, 1);
        // The service must hold the new settings in memory too, so that code reading them does not
        // have to load the file again.
        QCOMPARE(service_->map(), expected);
    }

    // "稍后" keeps the window as it is; "立即重启" asks for the restart. The box has its
    // title, texts and default button.
    void restart_question_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("restarts");
        QTest::newRow("稍后") << QStringLiteral("稍后") << 0;
        QTest::newRow("立即重启") << QStringLiteral("立即重启") << 1;
    }

    void restart_question() {
        QFETCH(QString, answer);
        QFETCH(int, restarts);
        auto w = open("{}");
        QSignalSpy restart(w.get(), &ui::Settings::restart_requested);
        QString texts;
        // The pictures are taken while the box is open and checked afterwards, when its buttons
        // can no longer be drawn.
        QMap<QString, QImage> looks;
        harness::on_next_dialog<QMessageBox>([&](QWidget* d) {
            auto* box = static_cast<QMessageBox*>(d);
            texts = box->windowTitle() + "|" + box->text() + "|" + box->informativeText() + "|" +
                    box->defaultButton()->text();
            // All buttons are drawn before one is pressed, since the press ends the dialog; hence
            // two loops rather than one.
            for (QAbstractButton* b : box->buttons())
                looks[b->text()] = b->grab().toImage();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer)
                    b->click();
        });
        // Goes through the button rather than save_setting(), so the button's connection is tested
        // as well.
        harness::named<QPushButton>(*w, "PrimaryBtn")->click();
        QCOMPARE(texts,
                 QStringLiteral(
                     "设置已保存|设置已保存。部分设置需要重启后生效。|是否现在重启？|立即重启"));
        QCOMPARE(restart.count(), restarts);
        // "立即重启" looks like the window's other primary buttons: white letters on blue;
        // "稍后" is a plain light button.
        const auto blue = [](const QImage& i) {
            // The same point and limits as in looks(), applied to stored pictures instead of live
            // widgets.
            const QColor c = i.pixelColor(i.width() / 2, 4);  // above the letters
            return c.blue() > 180 && c.red() < 120;
        };
        const auto white_letters = [](const QImage& i) {
            int n = 0;
            for (int y = 0; y < i.height(); ++y)
                for (int x = 0; x < i.width(); ++x)
                    n += qGray(i.pixel(x, y)) > 230 ? 1 : 0;
            return n;
        };
        QVERIFY(blue(looks.value(QStringLiteral("立即重启"))));
        QVERIFY(white_letters(looks.value(QStringLiteral("立即重启"))) > 20);
        QVERIFY(!blue(looks.value(QStringLiteral("稍后"))));
    }

    // A file that cannot be written: the user is told, nothing is handed on, no restart.
    void unwritable_file() {
        auto w = open("{}");
        // The file has to go first, because mkpath cannot create a folder where a file of that
        // name exists. A folder in its place makes writing fail even for a user whom file
        // permissions would not stop.
        QFile::remove(file());
        QVERIFY(QDir().mkpath(file()));  // a folder where the file belongs
        int saved = 0;
        connect(w.get(), &ui::Settings::saved, this, [&] { ++saved; });
        QSignalSpy restart(w.get(), &ui::Settings::restart_requested);
        QString seen;
        // Only the error box is given an answer, since a failed save must not go on to the restart
        // question.
        harness::press_in_next_box(QStringLiteral("确定"), &seen);
        QVERIFY(!w->save_setting());
        // Only the beginning is compared, because the message goes on with details that differ
        // from run to run, such as the temporary path.
        QVERIFY(seen.startsWith(QStringLiteral("错误|设置文件 ")));
        QCOMPARE(saved, 0);
        QCOMPARE(restart.count(), 0);
    }

    void autostart_switch() {
        // Set before the window is opened, as the switch takes its first position from the
        // platform.
        fake::state().autostart = true;
        auto w = open("{}");
        QVERIFY(harness::named<ui::SwitchButton>(*w, "autostart_sw")->isChecked());
        // A real mouse click, because the change must reach the platform at once, without a save;
        // the second click checks the way back.
        QTest::mouseClick(harness::named<ui::SwitchButton>(*w, "autostart_sw"), Qt::LeftButton);
        QVERIFY(!fake::state().autostart);
        QTest::mouseClick(harness::named<ui::SwitchButton>(*w, "autostart_sw"), Qt::LeftButton);
        QVERIFY(fake::state().autostart);
    }

    // The stored value is a string of letters, and a V in it means that Win+V is blocked. Blocking
    // adds the letter and keeps the others, so "XE" becomes "XEV".
    void win_v_card_data() {
        QTest::addColumn<QString>("stored");  // "<none>" for no value
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("status");
        QTest::newRow("block") << "XE"
                               << "屏蔽 Win+V"
                               << "XEV"
                               << "当前状态：已屏蔽 Win+V";
        QTest::newRow("restore") << "XEV"
                                 << "恢复 Win+V"
                                 << "XE"
                                 << "当前状态：未屏蔽 Win+V";
        // Blocking a second time must not add a second V.
        QTest::newRow("twice blocked") << "XEV"
                                       << "屏蔽 Win+V"
                                       << "XEV"
                                       << "当前状态：已屏蔽 Win+V";
        // A small "v" counts as well. Removing it leaves no letters, and then the value itself is
        // deleted rather than kept empty.
        QTest::newRow("only v, restored") << "v"
                                          << "恢复 Win+V"
                                          << "<none>"
                                          << "当前状态：未屏蔽 Win+V";
        QTest::newRow("no value, blocked") << "<none>"
                                           << "屏蔽 Win+V"
                                           << "V"
                                           << "当前状态：已屏蔽 Win+V";
        // Restoring where no value exists must not create one.
        QTest::newRow("no value, restored") << "<none>"
                                            << "恢复 Win+V"
                                            << "<none>"
                                            << "当前状态：未屏蔽 Win+V";
    }

    void win_v_card() {
        QFETCH(QString, stored);
        QFETCH(QString, button);
        QFETCH(QString, after);
        QFETCH(QString, status);
        fake::state().has_registry = true;
        if (stored != QStringLiteral("<none>"))
            fake::state().disabled_hotkeys = stored.toStdString();
        auto w = open("{}");
        // The first status follows from the stored letters, regardless of case: "v" shows as
        // blocked, "XE" as not blocked.
        QCOMPARE(harness::SettingsWindowParts{*w}.win_v_status()->text(),
                 stored.contains(QLatin1Char('V'), Qt::CaseInsensitive)
                     ? QStringLiteral("当前状态：已屏蔽 Win+V")
                     : QStringLiteral("当前状态：未屏蔽 Win+V"));
        QString seen;
        QString status_when_told;
        harness::on_next_dialog<QMessageBox>([&](QWidget* d) {
            seen = d->windowTitle();
            // Read while the box is still open, to prove that the label changes before the user is
            // told and not after the box is closed.
            status_when_told = harness::SettingsWindowParts{*w}.win_v_status()->text();
            static_cast<QMessageBox*>(d)->accept();
        });
        (button == QStringLiteral("屏蔽 Win+V")
             ? harness::named<QPushButton>(*w, "btn_block_win_v")
             : harness::named<QPushButton>(*w, "btn_restore_win_v"))
            ->click();
        QCOMPARE(seen, QStringLiteral("已应用"));
        QCOMPARE(status_when_told, status);  // before Explorer restarts
        const auto& value = fake::state().disabled_hotkeys;
        QCOMPARE(value ? QString::fromStdString(*value) : QStringLiteral("<none>"), after);
    }

    void win_v_card_failures() {
        fake::state().has_registry = true;
        // With this text set, the fake refuses the registry change and hands the text over as the
        // reason, which the box must show unaltered.
        fake::state().registry_error = "权限不足（可能被策略限制）";
        auto w = open("{}");
        QString seen;
        harness::press_in_next_box(QStringLiteral("OK"), &seen);
        harness::named<QPushButton>(*w, "btn_block_win_v")->click();
        QCOMPARE(seen, QStringLiteral("失败|权限不足（可能被策略限制）"));
        // Nothing was written, so the status must not claim that the shortcut is blocked.
        QCOMPARE(harness::SettingsWindowParts{*w}.win_v_status()->text(),
                 QStringLiteral("当前状态：未屏蔽 Win+V"));
        QString told;
        harness::press_in_next_box(QStringLiteral("OK"), &told);
        // Restarting Explorer does not depend on the registry: the error is still set here, yet
        // the restart is carried out and counted once.
        harness::named<QPushButton>(*w, "btn_restart_explorer")->click();
        QCOMPARE(fake::state().explorer_restarts, 1);
        QVERIFY(told.startsWith(QStringLiteral("已执行|")));
    }

    // Without a registry (Linux): the card says so and its buttons do nothing.
    void win_v_card_elsewhere() {
        // This test does not set has_registry, so the card sees the fake platform as reset in
        // init(), without a registry.
        auto w = open("{}");
        QCOMPARE(harness::SettingsWindowParts{*w}.win_v_status()->text(),
                 QStringLiteral("当前状态：仅 Windows 可用"));
        // The restart button is disabled along with the other two, although it does not touch the
        // registry itself.
        for (QPushButton* b : {harness::named<QPushButton>(*w, "btn_block_win_v"),
                               harness::named<QPushButton>(*w, "btn_restore_win_v"),
                               harness::named<QPushButton>(*w, "btn_restart_explorer")})
            QVERIFY(!b->isEnabled());
    }
};

// This test is a program of its own with its own main(), so the working folder and the fake state
// it changes do not affect the group page's test.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
