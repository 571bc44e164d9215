// The X11 backend on a real X server (run by with-xvfb.sh, with and without a window
// manager): the hotkey grab, a grab another client holds, windows of other processes in
// stacking order with their titles, activation, Ctrl+V into another process, the pointer,
// held modifier keys and the autostart entry.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "app/hotkey_filter.h"
#include "platform/desktop.h"
#include "platform/dpi.h"
#include "platform/hotkeys.h"
#include "platform/office.h"
#include "platform/session.h"
#include "settings/settings_service.h"
#include "support/desktop.h"
#include "support/widgets.h"
#include "ui/settings_window.h"
#include "ui/switch_button.h"
#include "x11_other_client.h"

namespace {

// Drives the desktop backend with key and pointer input from the xdotool program and with windows
// of separate processes, then checks what the platform functions report. Hotkey tests bind a
// counter to id 1 in the event filter, register a combination under the same id and let the event
// loop deliver the call. Input takes effect asynchronously, so results are mostly polled with a
// timeout. The autostart tests point XDG_CONFIG_HOME at a temporary folder, so that their entry is
// looked for there.
void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
}

std::vector<std::string> tokens(const QStringList& list) {
    std::vector<std::string> out;
    for (const auto& t : list)
        out.push_back(t.toStdString());
    return out;
}

using Target = harness::WindowProcess;

}  // namespace

// Qt Test runs the slots in the order of declaration and calls cleanup after each test or data
// row, also after a failed one. Whatever a test leaves behind in the X server or the event filter
// has to be undone there.
class TestX11Desktop : public QObject {
    Q_OBJECT

  private:
    // Owns the window processes of the current test. The raw pointers that tests hold are for use
    // within that test, because cleanup passes this list to stop_all.
    std::vector<std::unique_ptr<Target>> targets_;
    // Set while a Num Lock press made by hotkey_fires still has to be undone; it does not report
    // the key's real state.
    bool num_lock_on_ = false;

    Target* start_target(const QString& title, int x) {
        return harness::start_window_process(targets_, this, QStringLiteral(PASTE_TARGET), title,
                                             x);
    }

    // Gives the window's index in a freshly fetched list, or -1 if it is not listed. A smaller
    // index means nearer the top, and the fresh fetch lets callers poll it.
    static int position(platform::WindowHandle w) {
        const auto list = platform::_enum_visible_windows();
        const auto it = std::find(list.begin(), list.end(), w);
        return it == list.end() ? -1 : static_cast<int>(it - list.begin());
    }

  private slots:
    // If this check fails, Qt Test skips the other tests instead of running them without the
    // backend.
    void initTestCase() { QVERIFY(harness::x11_backend_ready()); }

    void cleanup() {
        harness::stop_all(targets_);
        // Runs even if the test registered nothing or has already released the hotkey, so
        // releasing an unused id must do no harm.
        platform::_unregister_hotkey(1, 0);
        // The filter outlives the test, so a binding left in it would still be there for the next
        // row.
        if (_WinHotkeyEventFilter* filter = _ensure_hotkey_filter())
            filter->unbind(1);
        if (num_lock_on_) {  // a row that failed half-way leaves Num Lock as it found it
            xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
            num_lock_on_ = false;
        }
    }

    void hotkey_fires_data() {
        QTest::addColumn<QStringList>("combination");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("num_lock");
        QTest::newRow("super v") << QStringList{"super", "v"} << "super+v" << false;
        QTest::newRow("win token") << QStringList{"win", "v"} << "super+v" << false;
        QTest::newRow("ctrl alt k") << QStringList{"ctrl", "alt", "k"} << "ctrl+alt+k" << false;
        // The first entry splits into ctrl and alt, and 0x4A is 74, the code of J, so ctrl+alt+j
        // has to fire.
        QTest::newRow("joined modifiers, hex key")
            << QStringList{"ctrl alt", "0x4A"} << "ctrl+alt+j" << false;
        // X counts Num Lock as a modifier and a grab matches the exact modifier state, so a grab
        // for ctrl+shift alone would miss this key press.
        QTest::newRow("with num lock on")
            << QStringList{"ctrl", "shift", "f5"} << "ctrl+shift+F5" << true;
    }

    void hotkey_fires() {
        QFETCH(QStringList, combination);
        QFETCH(QString, keys);
        QFETCH(bool, num_lock);
        _WinHotkeyEventFilter* filter = _ensure_hotkey_filter();
        QVERIFY(filter);
        QCOMPARE(_ensure_hotkey_filter(), filter);
        // The filter calls its bindings later, from the event loop: the count is shared
        // with the binding, so that a call after this test has ended touches nothing of it.
        const auto fired = std::make_shared<int>(0);
        filter->bind(1, [fired] { ++*fired; });
        // Registered under the id bound just before, so the binding is already in place when the
        // first key event can arrive.
        const auto r = platform::_register_hotkey(1, tokens(combination), 0);
        QVERIFY2(r.ok, r.message.c_str());
        if (num_lock) {
            xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
            num_lock_on_ = true;
        }
        xdotool({QStringLiteral("key"), keys});
        // The macro keeps the event loop running while it polls; the filter needs that loop to
        // make its calls.
        QTRY_COMPARE_WITH_TIMEOUT(*fired, 1, 20000);
        // Another combination is not the hotkey.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+q")});
        // That nothing happens cannot be polled for, so a fixed wait gives a wrong call time to
        // show up. The check after it also catches a first press that was counted twice.
        QTest::qWait(200);
        QCOMPARE(*fired, 1);
        // The binding stays in the filter on purpose of the check below: if the count stays at 1,
        // it is the released grab that keeps the key from firing.
        platform::_unregister_hotkey(1, 0);
        xdotool({QStringLiteral("key"), keys});
        QTest::qWait(300);
        QCOMPARE(*fired, 1);
    }

    void grab_held_by_another_client() {
        void* other = grab_in_other_client("h");
        QVERIFY(other);
        const auto held = platform::_register_hotkey(1, {"ctrl", "alt", "h"}, 0);
        QVERIFY(!held.ok);
        // Error code 10 is BadAccess in X, the answer to a grab of a combination that another
        // client already holds.
        QCOMPARE(QString::fromStdString(held.message),
                 QStringLiteral("XGrabKey 失败（错误码 10），可能热键被其他程序占用"));
        release_other_client(other);
        // The other client's release may reach the server later, so registering is retried. The
        // macro can evaluate the call more than once, so registering id 1 again has to succeed as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT(platform::_register_hotkey(1, {"ctrl", "alt", "h"}, 0).ok, 20000);
    }

    void unsupported_key() {
        // Function keys have codes only up to f24, so this one is refused, with the token named in
        // the message.
        const auto r = platform::_register_hotkey(1, {"ctrl", "f25"}, 0);
        QVERIFY(!r.ok);
        QCOMPARE(QString::fromStdString(r.message), QStringLiteral("按键不支持：f25"));
    }

    void windows_in_stacking_order_and_activation() {
        Target* a = start_target(QStringLiteral("甲窗口"), 100);
        Target* b = start_target(QStringLiteral("乙窗口"), 600);
        QVERIFY(a && b && a->window && b->window);
        QCOMPARE(QString::fromStdString(platform::_get_window_text(a->window)),
                 QStringLiteral("甲窗口"));
        // Under a window manager the activation may apply later than the call waits for.
        platform::_set_foreground_window(a->window);
        QTRY_COMPARE_WITH_TIMEOUT(platform::_get_foreground_window(), a->window, 20000);
        // The first half rules out -1, which would otherwise pass as being above every listed
        // window.
        QTRY_VERIFY(position(a->window) >= 0 && position(a->window) < position(b->window));
        platform::_set_foreground_window(b->window);
        QTRY_COMPARE_WITH_TIMEOUT(platform::_get_foreground_window(), b->window, 20000);
        QTRY_VERIFY(position(b->window) < position(a->window));
        // Handle 0 stands for no window: activation reports failure and the title is empty.
        QVERIFY(!platform::_set_foreground_window(0));
        QCOMPARE(platform::_get_window_text(0), std::string());
    }

    // Ctrl+V from XTest pastes this process's clipboard into a text field of another one.
    void ctrl_v_reaches_another_process() {
        Target* t = start_target(QStringLiteral("粘贴目标"), 300);
        QVERIFY(t && t->window);
        // X does not store clipboard text in the server. The target asks this process for it when
        // pasting, so the event loop must run here until the text arrives, which the polling at
        // the end of the test ensures.
        QApplication::clipboard()->setText(QStringLiteral("粘贴 ok 123"));
        platform::_set_foreground_window(t->window);
        QTRY_COMPARE_WITH_TIMEOUT(platform::_get_foreground_window(), t->window, 20000);
        // A modifier still held down would join the keys sent next and turn Ctrl+V into another
        // combination.
        QVERIFY(!platform::modifier_keys_down());
        platform::_send_ctrl_v();
        QTRY_VERIFY_WITH_TIMEOUT(t->output.contains("text:粘贴 ok 123"), 20000);
    }

    void held_modifiers_and_pointer() {
        // A keydown holds the key in the X server until a matching keyup, beyond the end of the
        // xdotool process.
        xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
        QTRY_VERIFY(platform::modifier_keys_down());
        xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
        QTRY_VERIFY(!platform::modifier_keys_down());
        xdotool({QStringLiteral("mousemove"), QStringLiteral("123"), QStringLiteral("456")});
        // The position comes back as an optional pair, so the expected value is wrapped the same
        // way; an empty result fails the comparison.
        QTRY_COMPARE(platform::_win_get_cursor_pos_xy(),
                     std::make_optional(std::make_pair(123, 456)));
    }

    void autostart_entry() {
        QTemporaryDir config;
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        // Set before the first autostart call, so that the checks start from an empty
        // configuration folder.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const QString entry = config.filePath(QStringLiteral("autostart/lyclip.desktop"));
        QVERIFY(!platform::is_autostart_enabled());
        QVERIFY(platform::set_autostart(true, "/opt/My \"App\"/lyclip").ok);
        QVERIFY(platform::is_autostart_enabled());
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("Name=澜钥剪贴\n")));
        // In the file each inner quote follows two backslashes: one escapes the quote inside the
        // quoted argument, the other escapes that backslash under the string rules of desktop
        // entries.
        QVERIFY2(text.contains(QStringLiteral("Exec=\"/opt/My \\\\\"App\\\\\"/lyclip\"\n")),
                 qPrintable(text));
        QVERIFY(platform::set_autostart(false, "").ok);
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!platform::is_autostart_enabled());
        QVERIFY(platform::set_autostart(false, "").ok);  // nothing to remove is fine
        qputenv("XDG_CONFIG_HOME", saved);
    }

    // The switch of the settings window writes and removes the entry at once, for this
    // executable.
    void autostart_switch_of_the_settings_window() {
        QTemporaryDir config;
        // Declared before restore and so destroyed after it: the process leaves this folder before
        // it is removed.
        QTemporaryDir folder;
        // Put back the folder and the variable however the test ends.
        struct Restore {
            QString cwd = QDir::currentPath();
            // qgetenv returns an empty array both for an unset and for an empty variable, so this
            // flag keeps the two apart.
            bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
            QByteArray value = qgetenv("XDG_CONFIG_HOME");
            ~Restore() {
                QDir::setCurrent(cwd);
                if (had)
                    qputenv("XDG_CONFIG_HOME", value);
                else
                    qunsetenv("XDG_CONFIG_HOME");
            }
        } restore;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QDir::setCurrent(folder.path());
        {
            // The window gets a pointer to the service, so the service is declared first and
            // destroyed last. The block ends both while the temporary folder is still the current
            // one.
            settings::SettingsService service;
            ui::Settings settings(nullptr, &service);
            const QString entry = config.filePath(QStringLiteral("autostart/lyclip.desktop"));
            QVERIFY(!harness::named<ui::SwitchButton>(settings, "autostart_sw")->isChecked());
            QTest::mouseClick(harness::named<ui::SwitchButton>(settings, "autostart_sw"),
                              Qt::LeftButton);
            // Checked straight after the click, without polling: the entry must be written while
            // the click is handled.
            QVERIFY(QFile::exists(entry));
            QFile f(entry);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Matches only up to the closing quote, so arguments after the path would not fail the
            // test.
            QVERIFY(f.readAll().contains(QStringLiteral("Exec=\"%1\"")
                                             .arg(QCoreApplication::applicationFilePath())
                                             .toUtf8()));
            QTest::mouseClick(harness::named<ui::SwitchButton>(settings, "autostart_sw"),
                              Qt::LeftButton);
            QVERIFY(!QFile::exists(entry));
        }
    }

    // Functions that exist for Windows answer here with an empty optional, a failed result with a
    // message, false or "n/a".
    void no_windows_registry_here() {
        QVERIFY(!platform::_get_disabled_hotkeys_text().has_value());
        const auto r = platform::_set_disabled_hotkeys_text(std::string("V"));
        QVERIFY(!r.ok);
        QCOMPARE(QString::fromStdString(r.message), QStringLiteral("仅支持 Windows"));
        QVERIFY(!platform::_mm_com_available());
        QCOMPARE(QString::fromStdString(platform::_ly_win_get_awareness_str()),
                 QStringLiteral("n/a"));
    }

    // Without an X display (a Wayland session) the neutral results apply.
    void neutral_without_x() {
        // This switches the backend for the whole process. The results are collected first and
        // checked only after the X11 backend is selected again, because a failing check returns at
        // once and would leave the neutral backend in place for cleanup.
        platform::use_neutral();
        const auto r = platform::_register_hotkey(1, {"super", "v"}, 0);
        const auto windows = platform::_enum_visible_windows();
        const auto name = QString::fromLatin1(platform::backend_name());
        app::select_platform_backend();
        QVERIFY(!r.ok);
        QCOMPARE(QString::fromStdString(r.message), QStringLiteral("仅支持 Windows"));
        QVERIFY(windows.empty());
        QCOMPARE(name, QStringLiteral("null"));
        QCOMPARE(QString::fromLatin1(platform::backend_name()), QStringLiteral("x11"));
    }
};

QTEST_MAIN(TestX11Desktop)
#include "tst_x11_desktop.moc"
