// The line-numbered text editor and the pinned image window.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "ui/code_editor.h"
#include "ui/edit_dialog.h"
#include "ui/image_window.h"

namespace {

// Numbers start at 1 and no newline follows the last line, since that would add an empty line and
// upset the counts. For n = 0 the result is empty text.
QString lines(int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QStringLiteral("line %1").arg(i);
    return out.join(QLatin1Char('\n'));
}

// Rows of the image holding a pixel other than the gutter's fill.
QList<int> inked_rows(const QImage& image) {
    QList<int> rows;
    const QRgb fill = ui::CodeEditor::gutter_rgb;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != fill) {
                // One differing pixel is enough, and leaving the inner loop lists each row once.
                // The rows come in ascending order, so last() is the lowest one with ink.
                rows << y;
                break;
            }
    return rows;
}

// The local position is worked out afresh from the global one at each call, so it stays right
// after a drag has moved the window. sendEvent delivers at once, and the effect can be checked on
// the next line.
void send_mouse(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent e(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// The gutter tests compare measured widths and grabbed pixels with the editor's own font metrics,
// so they do not depend on a certain font size. The image window is driven by synthetic mouse
// events.
class TestEditorWidgets : public QObject {
    Q_OBJECT

  private slots:
    void gutter_width_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("digits");
        // An empty document still has one line, so the gutter needs room for one digit and not for
        // none.
        QTest::newRow("empty") << 0 << 1;
        QTest::newRow("9 lines") << 9 << 1;
        QTest::newRow("10 lines") << 10 << 2;
        QTest::newRow("99 lines") << 99 << 2;
        QTest::newRow("100 lines") << 100 << 3;
    }

    // 10 px plus one "9" per digit of the line count; the text starts right of it.
    void gutter_width() {
        QFETCH(int, count);
        QFETCH(int, digits);
        ui::CodeEditor editor;
        editor.setFont(ui::editor_font());
        editor.setPlainText(lines(count));
        editor.resize(400, 300);
        editor.show();
        const int nine = editor.fontMetrics().horizontalAdvance(QLatin1Char('9'));
        QCOMPARE(editor.lineNumberAreaWidth(), 10 + digits * nine);
        // The distance between the contents and the viewport is the margin that keeps the text
        // clear of the gutter. It has to equal the gutter's width, or text and numbers would
        // overlap or leave a gap.
        QCOMPARE(editor.viewport()->geometry().left() - editor.contentsRect().left(),
                 editor.lineNumberAreaWidth());
        QCOMPARE(editor.line_number_area()->geometry(),
                 QRect(editor.contentsRect().left(), editor.contentsRect().top(),
                       editor.lineNumberAreaWidth(), editor.contentsRect().height()));
        QCOMPARE(editor.line_number_area()->sizeHint(), QSize(editor.lineNumberAreaWidth(), 0));
        QCOMPARE(editor.line_number_area()->objectName(), QStringLiteral("lineNumberArea"));
    }

    // The tenth line widens the gutter by one digit while the user types.
    void gutter_grows_with_the_text() {
        ui::CodeEditor editor;
        editor.setPlainText(lines(9));
        const int before = editor.lineNumberAreaWidth();
        editor.moveCursor(QTextCursor::End);
        // Going from 9 to 10 lines adds the second digit. The checks follow without an event loop,
        // so gutter and margin have to be updated during the insertion itself.
        editor.insertPlainText(QStringLiteral("\nten"));
        QCOMPARE(editor.lineNumberAreaWidth(),
                 before + editor.fontMetrics().horizontalAdvance(QLatin1Char('9')));
        QCOMPARE(editor.line_number_area()->width(), editor.lineNumberAreaWidth());
        QCOMPARE(editor.viewport()->geometry().left() - editor.contentsRect().left(),
                 editor.lineNumberAreaWidth());
        QCOMPARE(editor.lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(editor.tabStopDistance(),
                 4.0 * editor.fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    }

    // An empty editor numbers its one line; nothing is drawn below it.
    void empty_editor_shows_one() {
        ui::CodeEditor editor;
        editor.resize(300, 200);
        editor.show();
        const QImage gutter = editor.line_number_area()->grab().toImage();
        const QList<int> rows = inked_rows(gutter);
        QVERIFY(!rows.isEmpty());
        const int line_h = editor.fontMetrics().height();
        // The lowest ink has to lie within the first line's height, with 2 px to spare; a second
        // number would reach further down.
        QVERIFY2(rows.last() < editor.cursorRect().top() + line_h + 2,
                 qPrintable(QStringLiteral("ink down to row %1").arg(rows.last())));
    }

    // After scrolling, a line's number is drawn where its text now is.
    void numbers_scroll_with_the_text() {
        ui::CodeEditor editor;
        editor.setPlainText(lines(200));
        editor.resize(300, 240);
        editor.show();
        const QTextBlock block = editor.document()->findBlockByNumber(5);
        const int line_h = editor.fontMetrics().height();
        // Grabs the gutter anew at each call and cuts out a strip one line high, so the same
        // lambda serves before and after scrolling.
        const auto crop = [&](int top) {
            return editor.line_number_area()->grab().toImage().copy(
                0, top, editor.lineNumberAreaWidth(), line_h);
        };
        const int top_before = editor.cursorRect(QTextCursor(block)).top();
        const QImage before = crop(top_before);
        QVERIFY(!inked_rows(before).isEmpty());
        // The vertical scroll bar of a QPlainTextEdit counts lines, not pixels: 3 puts block 3 at
        // the top.
        editor.verticalScrollBar()->setValue(3);
        QCOMPARE(editor.cursorForPosition(QPoint(0, 0)).blockNumber(), 3);
        const int top_after = editor.cursorRect(QTextCursor(block)).top();
        QVERIFY(top_after < top_before);
        // The old place has to lie fully inside the gutter. QImage::copy() fills whatever is
        // outside the image, and the last comparison would then differ without proving anything.
        QVERIFY(top_before + line_h < editor.line_number_area()->height());
        QCOMPARE(crop(top_after), before);
        // Where line 6 was, another number is drawn now.
        QVERIFY(crop(top_before) != before);
    }

    void current_line_highlight() {
        ui::CodeEditor editor;
        editor.setPlainText(lines(3));
        editor.moveCursor(QTextCursor::Down);
        QCOMPARE(editor.extraSelections().size(), 1);
        const QTextEdit::ExtraSelection line = editor.extraSelections().first();
        QCOMPARE(line.format.background().color(), QColor(0, 120, 215, 20));
        // The cursor has no selection, so without this property the background would have nothing
        // to cover; with it the full width of the line is painted.
        QVERIFY(line.format.property(QTextFormat::FullWidthSelection).toBool());
        QVERIFY(!line.cursor.hasSelection());
        QCOMPARE(line.cursor.blockNumber(), 1);

        ui::CodeEditor read_only;
        read_only.setReadOnly(true);
        read_only.setPlainText(lines(3));
        read_only.moveCursor(QTextCursor::Down);
        // The cursor is moved here just as above, so the read-only state alone accounts for the
        // missing highlight.
        QVERIFY(read_only.extraSelections().isEmpty());
    }

    void editor_font_is_monospaced() {
        const QFont font = ui::editor_font();
        QCOMPARE(font.pointSize(), 10);
        QVERIFY(font.family() == QStringLiteral("Cascadia Mono") ||
                font.family() == QStringLiteral("Consolas"));
        // family() returns the name asked for, while QFontInfo describes the font really found. On
        // a machine without that family this checks the substitute.
        QVERIFY(QFontInfo(font).fixedPitch());
    }

    // The buttons are stored as int, which needs no meta-type registration for Qt's enum and flag
    // types. held_bits is what the move event reports as pressed.
    void image_window_data() {
        QTest::addColumn<int>("button_bits");
        QTest::addColumn<int>("held_bits");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left") << int(Qt::LeftButton) << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << int(Qt::RightButton) << false;
        QTest::newRow("left with right")
            << int(Qt::LeftButton) << int(Qt::LeftButton | Qt::RightButton) << false;
    }

    // Frameless, on top, the image's size, dragged with the left button alone.
    void image_window() {
        QFETCH(int, button_bits);
        QFETCH(int, held_bits);
        const auto button = static_cast<Qt::MouseButton>(button_bits);
        const auto held = Qt::MouseButtons(held_bits);
        QFETCH(bool, moves);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pin.png"));
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(path));
        ui::ImageWindow w(path);
        QCOMPARE(w.windowTitle(), QStringLiteral("Pinned Image"));
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.size(), QSize(160, 90));
        QCOMPARE(w.image_label()->size(), QSize(160, 90));
        // The button is 32 px square in the top right corner: 160 - 32 = 128.
        QCOMPARE(w.close_button()->geometry(), QRect(128, 0, 32, 32));
        // A 2 px black border shows around the image.
        const QImage shot = w.grab().toImage();
        // Two columns at the left, the bottom row and the right column. The last point is at y 60
        // to stay below the close button, which covers the rows down to 31.
        for (const QPoint& p : {QPoint(0, 45), QPoint(1, 45), QPoint(80, 89), QPoint(159, 60)})
            QCOMPARE(shot.pixelColor(p), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(QPoint(2, 45)), QColor(Qt::darkCyan));
        QCOMPARE(shot.pixelColor(QPoint(80, 45)), QColor(Qt::darkCyan));
        w.move(200, 150);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPoint start = w.pos();
        // A point clear of the border and the close button. It is kept as a global position, since
        // the window moves under it.
        const QPoint grab = w.mapToGlobal(QPoint(40, 50));
        send_mouse(&w, QEvent::MouseButtonPress, grab, button, button);
        send_mouse(&w, QEvent::MouseMove, grab + QPoint(30, 20), Qt::NoButton, held);
        send_mouse(&w, QEvent::MouseButtonRelease, grab + QPoint(30, 20), button, Qt::NoButton);
        QCOMPARE(w.pos(), moves ? start + QPoint(30, 20) : start);
        QVERIFY(!w.dragging());
        // A move after the release drags nothing.
        send_mouse(&w, QEvent::MouseMove, grab + QPoint(90, 90), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(w.pos(), moves ? start + QPoint(30, 20) : start);

        w.resize(300, 200);
        // The button follows the right edge when the window is resized: 300 - 32 = 268.
        QCOMPARE(w.close_button()->geometry(), QRect(268, 0, 32, 32));
        w.close_button()->click();
        QVERIFY(!w.isVisible());
    }
};

// Supplies main() and the QApplication. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestEditorWidgets)
#include "tst_editor_widgets.moc"
