// The shared dialogs and switch, the search box rules and the list overlays of the main
// window's layout.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "support/dialogs.h"
#include "ui/dialogs.h"
#include "ui/switch_button.h"
#include "ui/ui_form.h"

namespace {

using harness::on_next_dialog;

// findChildren() searches all levels, so buttons inside a button box are found too. Sorting makes
// the result independent of button order, which differs between platform styles; expected lists
// must therefore be written in code point order.
QStringList button_texts(QWidget* dialog) {
    QStringList texts;
    for (auto* b : dialog->findChildren<QPushButton*>())
        texts << b->text();
    texts.sort();
    return texts;
}

// A window holding the main form, recording the keywords the form asks for.
class Form : public QWidget {
  public:
    ui::Ui_Form ui;
    QStringList keywords;

    // Connected before any test calls setupUi(), so a keyword sent during setup would be recorded
    // as well.
    Form() {
        QObject::connect(&ui, &ui::Ui_Form::search_keyword_changed,
                         [this](const QString& keyword) { keywords << keyword; });
    }
};

}  // namespace

class TestUiWidgets : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this after each test function and each data row, so a nonzero count fails the
    // very test that left it behind.
    void cleanup() { QCOMPARE(harness::cancel_waits(), 0); }

    void message_box_has_one_ok_button() {
        QStringList texts;
        // Must be registered before the dialog call: texts is compared as soon as ly_warn()
        // returns, so the handler has to run while that call is still in progress. This also keeps
        // the captured references valid.
        on_next_dialog([&](QWidget* d) {
            texts = button_texts(d);
            QTest::keyClick(d, Qt::Key_Return);
        });
        ui::ly_warn(nullptr, QStringLiteral("标题"), QStringLiteral("内容"));
        QCOMPARE(texts, QStringList{QStringLiteral("确定")});
    }

    // The default matters only for Enter. The other rows start from the default opposite to the
    // expected answer, so a dialog that merely returned its default would fail them.
    void yes_no_data() {
        QTest::addColumn<bool>("default_yes");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answer");
        QTest::newRow("enter, yes by default") << true << "enter" << true;
        QTest::newRow("enter, no by default") << false << "enter" << false;
        QTest::newRow("escape") << true << "escape" << false;
        QTest::newRow("click yes") << false << "yes" << true;
        QTest::newRow("click no") << true << "no" << false;
        QTest::newRow("closed") << true << "close" << false;
    }

    void yes_no() {
        QFETCH(bool, default_yes);
        QFETCH(QString, action);
        QFETCH(bool, answer);
        QStringList texts;
        on_next_dialog([&](QWidget* d) {
            texts = button_texts(d);
            if (action == QLatin1String("enter"))
                QTest::keyClick(d, Qt::Key_Return);
            if (action == QLatin1String("escape"))
                QTest::keyClick(d, Qt::Key_Escape);
            if (action == QLatin1String("close"))
                d->close();
            // Buttons are matched by label. For the enter, escape and close actions neither
            // condition holds, so the loop clicks nothing.
            for (auto* b : d->findChildren<QPushButton*>()) {
                if ((action == QLatin1String("yes") && b->text() == QStringLiteral("是")) ||
                    (action == QLatin1String("no") && b->text() == QStringLiteral("否")))
                    b->click();
            }
        });
        // This parent has a window icon but is never shown; the other dialog tests pass a null
        // parent.
        QWidget parent;
        parent.setWindowIcon(QIcon(QPixmap(16, 16)));
        QCOMPARE(ui::ly_ask_yes_no(&parent, QStringLiteral("确认"), QStringLiteral("继续吗？"),
                                   default_yes),
                 answer);
        // Sorted order, not screen order: 否 is U+5426 and 是 is U+662F.
        QCOMPARE(texts, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
    }

    void input_dialog_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // The blanks around the name must come back untrimmed.
        QTest::newRow("ok keeps blanks") << "  新分组  " << true << true << "  新分组  ";
        QTest::newRow("cancel drops the text") << "typed" << false << false << "";
    }

    void input_dialog() {
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        bool initial_selected = false;
        QStringList texts;
        on_next_dialog([&](QWidget* d) {
            // The object name is the test's only handle on the line edit, so renaming it in the
            // dialog breaks this lookup.
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("LYDialogLineEdit"));
            // Has to be read before insert(), which consumes the selection. Without a selection,
            // insert() would add to the old name instead of replacing it, and the answer would
            // hold both.
            initial_selected = edit->selectedText() == QStringLiteral("旧名字");
            texts = button_texts(d);
            edit->insert(typed);  // typing replaces the selected initial text
            if (accept)
                QTest::keyClick(edit, Qt::Key_Return);
            else
                QTest::keyClick(d, Qt::Key_Escape);
        });
        const auto [accepted, answer] =
            ui::LYInputTextDialog::get_text(nullptr, QStringLiteral("重命名"),
                                            QStringLiteral("分组名称"), QStringLiteral("旧名字"));
        // Checked here and not in the handler: a failing QVERIFY returns from the function it
        // stands in, which there would be the lambda, before the key press that ends the dialog.
        QVERIFY(initial_selected);
        QCOMPARE(texts, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
        QCOMPARE(accepted, ok);
        QCOMPARE(answer, text);
    }

    void switch_button() {
        ui::SwitchButton sw(false);
        QCOMPARE(sw.size(), QSize(44, 24));
        QCOMPARE(sw.offset(), 0.0);
        QSignalSpy toggled(&sw, &ui::SwitchButton::toggled);
        sw.setChecked(false);  // unchanged: nothing
        sw.setChecked(true);   // from code: no signal
        QCOMPARE(toggled.count(), 0);
        // The offset may take time to reach 1.0 after setChecked(), so this polls while events run
        // instead of comparing once.
        QTRY_COMPARE(sw.offset(), 1.0);
        QTest::mouseClick(&sw, Qt::LeftButton);
        QCOMPARE(toggled.count(), 1);
        // The signal carries the new state: the switch was on, so the click reports false.
        QCOMPARE(toggled.first().first().toBool(), false);
        QCOMPARE(sw.isChecked(), false);
        QTest::mouseClick(&sw, Qt::RightButton);
        QCOMPARE(toggled.count(), 1);
        // The knob travels from 3 to 23, and halfway is 3 + 20 * 0.5 = 13. The ends fit a margin
        // of 3 on both sides and a knob 24 - 2 * 3 = 18 wide, since 44 - 3 - 18 = 23.
        QCOMPARE(ui::SwitchButton::knob_x(44, 24, 0.0), 3);
        QCOMPARE(ui::SwitchButton::knob_x(44, 24, 1.0), 23);
        QCOMPARE(ui::SwitchButton::knob_x(44, 24, 0.5), 13);
        // A switch built in the on state starts at its end position, with no waiting.
        QCOMPARE(ui::SwitchButton(true).offset(), 1.0);
    }

    void search_box_rules() {
        Form f;
        f.ui.setupUi(&f, true);
        QVERIFY(f.ui.search_box && f.ui.quick_search_button);
        // The form is never shown here, so isVisible() would be false throughout; isHidden() still
        // tells an opened box from a closed one.
        QVERIFY(f.ui.search_box->isHidden());
        f.ui.quick_search_button->click();  // opens
        QVERIFY(f.ui.searching && !f.ui.search_box->isHidden());
        QTest::keyClicks(f.ui.search_box, QStringLiteral("ab"));
        // The whole list is compared: opening the empty box sends no keyword, and each typed
        // character sends the full text so far at once.
        QCOMPARE(f.keywords, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
        f.ui.quick_search_button->click();  // text present: searches again instead of closing
        QCOMPARE(f.keywords.last(), QStringLiteral("ab"));
        QVERIFY(!f.ui.search_box->isHidden());
        f.ui.search_box->setText(QStringLiteral("   "));  // blanks: everything again
        QCOMPARE(f.keywords.last(), QString());
        QTest::keyClick(f.ui.search_box, Qt::Key_Return);
        QCOMPARE(f.keywords.last(), QString());
        f.ui.search_box->clear();
        f.ui.quick_search_button->click();  // empty: closes
        QVERIFY(!f.ui.searching && f.ui.search_box->isHidden());
    }

    void no_search_without_the_button() {
        Form f;
        // With false as the second argument neither the search box nor its button exists, so code
        // using them has to test the pointers first.
        f.ui.setupUi(&f, false);
        QVERIFY(!f.ui.search_box);
        QVERIFY(!f.ui.quick_search_button);
        QCOMPARE(f.windowTitle(), QStringLiteral("澜钥剪贴"));
        QCOMPARE(f.ui.segBtn1->text(), QStringLiteral("复制记录"));
        QCOMPARE(f.ui.segBtn2->text(), QStringLiteral("常用短语"));
        QCOMPARE(f.size(), QSize(300, 615));
        // The overlay test builds on this page size: its bar and cover positions are computed from
        // 292 and 560.
        QCOMPARE(f.ui.tabWidget->geometry(), QRect(4, 71, 292, 560));
        // Pages changed in code check the matching segment button.
        f.ui.tabWidget->setCurrentIndex(1);
        QVERIFY(f.ui.segBtn2->isChecked() && !f.ui.segBtn1->isChecked());
        // The opposite direction: the segment button changes the page.
        f.ui.segBtn1->click();
        QCOMPARE(f.ui.tabWidget->currentIndex(), 0);
    }

    void overlay_scroll_bar() {
        Form f;
        f.ui.setupUi(&f, false);
        QStringList rows;
        for (int i = 0; i < 200; ++i)
            rows << QStringLiteral("row %1").arg(i);
        QStringListModel model(rows);
        f.ui.list->setModel(&model);
        f.ui.list->setUniformItemSizes(true);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Called directly to put the overlay in its resting state, so the hidden check below needs
        // no wait for the pause.
        f.ui.side1->_hide_and_expand();
        QVERIFY(f.ui.list->verticalScrollBar()->maximum() > 0);
        QVERIFY(f.ui.sideBar1->isHidden());
        f.ui.list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        QScrollBar* inner = f.ui.list->verticalScrollBar();
        // Scrolling by item, 200 rows give a range below 200, so a larger maximum shows that the
        // pixel layout has taken effect. setValue(200) needs that range, or it would be clamped.
        QTRY_VERIFY(inner->maximum() > 200);
        inner->setValue(200);  // scrolling shows the bar, in step with the list
        QVERIFY(!f.ui.sideBar1->isHidden());
        // The bar lies over the rightmost 10 px of the list at full height.
        QCOMPARE(f.ui.sideBar1->geometry(), QRect(292 - 10, 0, 10, 560));
        QCOMPARE(f.ui.sideBar1->value(), 200);
        QCOMPARE(f.ui.sideBar1->maximum(), inner->maximum());
        // Now the other way round: moving the overlay bar scrolls the list.
        f.ui.sideBar1->setValue(150);
        QCOMPARE(inner->value(), 150);
        QTRY_VERIFY(!f.ui.toTopBtn1->isHidden());  // far enough down: back-to-top fades in
        // Allows more than the five seconds QTRY_VERIFY waits by default.
        QTRY_VERIFY_WITH_TIMEOUT(f.ui.sideBar1->isHidden(), 20000);  // hides after the pause
        // At rest the white cover hides the partly visible last row.
        const int row_h = f.ui.list->property("_ly_item_h").toInt();
        // Also guards the modulo below against a zero divisor.
        QVERIFY(row_h > 0);
        // Height of the cut-off row at the bottom. With rows of 60 px, 560 % 60 = 20, so the cover
        // starts at 540 and is 20 high; with rows of 56 px nothing is left over and no cover
        // shows.
        const int rem = 560 % row_h;
        QCOMPARE(f.ui._ly_bottom_cover1->isVisible(), rem > 0);
        if (rem > 0)
            QCOMPARE(f.ui._ly_bottom_cover1->geometry(), QRect(0, 560 - rem, 292, rem));
        f.ui.toTopBtn1->click();
        QTRY_COMPARE(f.ui.list->verticalScrollBar()->value(), 0);
        QTRY_VERIFY(f.ui.toTopBtn1->isHidden());
        // A short list never shows the bar.
        QStringListModel few(QStringList{QStringLiteral("one")});
        f.ui.list->setModel(&few);
        QTRY_COMPARE(inner->maximum(), 0);
        // Asks for the bar explicitly: with a scroll range of 0 even this must leave it hidden.
        f.ui.side1->show_temporarily();
        QVERIFY(f.ui.sideBar1->isHidden());
        QVERIFY(f.ui._ly_bottom_cover1->isHidden());
    }
};

QTEST_MAIN(TestUiWidgets)
#include "tst_ui_widgets.moc"
