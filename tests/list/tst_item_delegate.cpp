// The row painter: geometry, thumbnails and their cache, the delete mark, blank unloaded
// rows, and the image preview's size and placement.
#include <QApplication>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include "list/item_delegate.h"
#include "list/list_model.h"

using list::RowRects;

namespace {

// Overwrites a file already at the path, which the cache test relies on to replace a thumbnail's
// source. Returning the path lets a call be nested as an argument.
QString write_png(const QString& path, int w, int h, QColor c = Qt::red) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    image.save(path, "PNG");
    return path;
}

}  // namespace

// A slot with a `_data` partner runs once for each row of that partner's table, and the rest run
// once. The pure geometry functions are checked by number alone, while the delegate is driven
// directly with hand-made options and events. Only the hover test needs a real view on screen.
class TestItemDelegate : public QObject {
    Q_OBJECT

  private slots:
    // Rows are 282 wide unless the case is about width, and 44 high. The icon is centred in that
    // height: 13 + 18 + 13 = 44.
    void row_geometry_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("del");
        QTest::addColumn<bool>("top");
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QRect>("text");
        QTest::addColumn<QRect>("pin");
        QTest::addColumn<QRect>("del_rect");
        QTest::newRow("plain") << 282 << false << false << QRect(8, 13, 18, 18)
                               << QRect(33, 2, 240, 40) << QRect() << QRect();
        // The mark starts at 282 - 8 - 16 = 258. The text then ends at 33 + 217 = 250, which
        // leaves 8 pixels between them; without a mark it runs on to 273.
        QTest::newRow("hovered with delete mark")
            << 282 << true << false << QRect(8, 13, 18, 18) << QRect(33, 2, 217, 40) << QRect()
            << QRect(258, 14, 16, 16);
        QTest::newRow("pinned") << 282 << false << true << QRect(8, 13, 18, 18)
                                << QRect(33, 2, 240, 40) << QRect(27, 3, 14, 14) << QRect();
        // With a mark the text width is the row width less 65, here 40 - 65 = -25, so this row
        // pins the lower limit of 10. The mark still keeps its distance from the right edge, 40 -
        // 8 - 16 = 16, even though it then overlaps the icon.
        QTest::newRow("narrow") << 40 << true << true << QRect(8, 13, 18, 18)
                                << QRect(33, 2, 10, 40) << QRect(27, 3, 14, 14)
                                << QRect(16, 14, 16, 16);
    }

    void row_geometry() {
        QFETCH(int, width);
        QFETCH(bool, del);
        QFETCH(bool, top);
        QFETCH(QRect, icon);
        QFETCH(QRect, text);
        QFETCH(QRect, pin);
        QFETCH(QRect, del_rect);
        const RowRects r = list::row_rects(width, 44, del, top);
        QCOMPARE(r.icon, icon);
        QCOMPARE(r.text, text);
        QCOMPARE(r.pin, pin);
        QCOMPARE(r.del, del_rect);
        // QRect::right() is the last pixel inside, x + width - 1, so 258 + 16 - 1 = 273 = 282 - 9.
        // A row without a mark has a null rectangle, for which this relation does not hold.
        if (del)
            QCOMPARE(r.del.right(), width - 9);
    }

    // Previews fit a 960 x 720 box and are never enlarged; the tighter side sets the scale. For
    // 1000 x 2000 that is 720 / 2000 = 0.36, giving 360 x 720.
    void sizes_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("preview");
        QTest::addColumn<QSize>("thumb");  // in a 250 x 20 box
        QTest::newRow("square") << QSize(900, 900) << QSize(720, 720) << QSize(20, 20);
        QTest::newRow("small stays") << QSize(200, 100) << QSize(200, 100) << QSize(40, 20);
        QTest::newRow("wide") << QSize(1920, 1080) << QSize(960, 540) << QSize(35, 20);
        QTest::newRow("tall") << QSize(1000, 2000) << QSize(360, 720) << QSize(10, 20);
        QTest::newRow("banner") << QSize(5000, 100) << QSize(960, 19) << QSize(250, 5);
        // Sides are cut to whole pixels, not rounded: 700 * 960 / 1074 is about 625.7 and gives
        // 625. The width comes out as 959 instead of 960 because the floating-point product falls
        // just short.
        QTest::newRow("truncated side") << QSize(1074, 700) << QSize(959, 625) << QSize(30, 20);
    }

    void sizes() {
        QFETCH(QSize, image);
        QFETCH(QSize, preview);
        QFETCH(QSize, thumb);
        QCOMPARE(list::preview_size(image.width(), image.height()), preview);
        QCOMPARE(list::thumb_size(image.width(), image.height(), 250, 20), thumb);
    }

    // The preview sits 12 right of and 18 below the cursor. Where it would cross an edge it flips
    // to the other side on that axis alone: 1800 - 12 - 300 = 1488, and 1000 - 18 - 200 = 782. A
    // size larger than the area is reduced to the area.
    void preview_placement_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("room to the lower right")
            << QSize(300, 200) << QPoint(100, 100) << QRect(112, 118, 300, 200);
        QTest::newRow("right edge")
            << QSize(300, 200) << QPoint(1800, 100) << QRect(1488, 118, 300, 200);
        QTest::newRow("bottom edge")
            << QSize(300, 200) << QPoint(100, 1000) << QRect(112, 782, 300, 200);
        QTest::newRow("bigger than the area")
            << QSize(3000, 2000) << QPoint(500, 500) << QRect(0, 0, 1920, 1040);
    }

    void preview_placement() {
        QFETCH(QSize, size);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, expected);
        const QRect area(0, 0, 1920, 1040);
        const QRect g = list::preview_geometry(size, cursor, area);
        QCOMPARE(g, expected);
        QVERIFY(area.contains(g));
    }

    void thumbnails_are_cached_and_renewed() {
        QTemporaryDir dir;
        list::ClipboardItemDelegate d;
        const QString png = write_png(dir.filePath(QStringLiteral("a.png")), 400, 100);
        const QPixmap first = d._thumb_pixmap(png, QSize(250, 20));
        QCOMPARE(first.size(), QSize(80, 20));
        QCOMPARE(d.thumb_cache_size(), 1);
        // Equal cache keys mean the same pixmap came back; equal sizes alone would not rule out a
        // second decode.
        QCOMPARE(d._thumb_pixmap(png, QSize(250, 20)).cacheKey(), first.cacheKey());
        QVERIFY(
            d._thumb_pixmap(dir.filePath(QStringLiteral("missing.png")), QSize(250, 20)).isNull());
        // A replaced file (another modification time) decodes again.
        write_png(png, 100, 100, Qt::blue);
        // The time is set 10 seconds ahead because two writes in quick succession can carry the
        // same modification time, and the old thumbnail would then still match. setFileTime needs
        // the file open.
        QFile f(png);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(10),
                              QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(d._thumb_pixmap(png, QSize(250, 20)).size(), QSize(20, 20));
        // The entry for the old modification time stays beside the new one. The count also shows
        // that the missing file left no entry, or it would be 3.
        QCOMPARE(d.thumb_cache_size(), 2);
        // At most 128 thumbnails are kept.
        for (int i = 0; i < 140; ++i)
            d._thumb_pixmap(write_png(dir.filePath(QStringLiteral("t%1.png").arg(i)), 30, 10),
                            QSize(250, 20));
        // The 2 earlier entries and 140 new ones make 142, so 14 had to be dropped.
        QCOMPARE(d.thumb_cache_size(), 128);
        d.clear_caches();
        QCOMPARE(d.thumb_cache_size(), 0);
    }

    void preview_shows_and_lets_go() {
        QTemporaryDir dir;
        list::ClipboardItemDelegate d;
        const QString png = write_png(dir.filePath(QStringLiteral("big.png")), 900, 900);
        d._img_popup->show_image(png, QPoint(10, 10));
        QVERIFY(d._img_popup->isVisible());
        QCOMPARE(d._img_popup->shown_pixmap().size(), QSize(720, 720));
        d._img_popup->hide();
        // Hiding also releases the decoded image, so a large pixmap is not held while nothing is
        // shown.
        QVERIFY(d._img_popup->shown_pixmap().isNull());
        d._img_popup->show_image(dir.filePath(QStringLiteral("gone.png")), QPoint(10, 10));
        QVERIFY(!d._img_popup->isVisible());
    }

    // A row whose record has not arrived paints as plain base colour.
    void unloaded_row_is_blank() {
        QStandardItemModel model(1, 1);
        // Only the display text is set. With nothing under ROLE_RAW the delegate has to treat the
        // row as not loaded, and even this placeholder text must not be drawn.
        model.setData(model.index(0, 0), QStringLiteral("加载中…"));
        list::ClipboardItemDelegate d;
        QImage image(282, 44, QImage::Format_RGB32);
        // Starts from black so that a pixel the delegate leaves unpainted fails the comparison.
        image.fill(Qt::black);
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 282, 44);
        option.palette.setColor(QPalette::Base, QColor(250, 250, 250));
        // Hover and selection normally change a row's look; here neither may show.
        option.state = QStyle::State_MouseOver | QStyle::State_Selected;
        d.paint(&p, option, model.index(0, 0));
        p.end();
        // A sample every 3 pixels is dense enough that an 18-pixel icon or a highlight cannot slip
        // between the points.
        for (int y = 0; y < 44; y += 3)
            for (int x = 0; x < 282; x += 3)
                QCOMPARE(QColor(image.pixel(x, y)), QColor(250, 250, 250));
    }

    void delete_mark_click_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("deleted");
        // The point (265, 21) lies inside the mark's rectangle, x 258 to 273 and y 14 to 29, for a
        // row 282 wide.
        QTest::newRow("left on the mark") << true << int(Qt::LeftButton) << QPoint(265, 21) << true;
        QTest::newRow("right on the mark")
            << true << int(Qt::RightButton) << QPoint(265, 21) << false;
        QTest::newRow("left on the text")
            << true << int(Qt::LeftButton) << QPoint(100, 21) << false;
        QTest::newRow("marks switched off")
            << false << int(Qt::LeftButton) << QPoint(265, 21) << false;
    }

    void delete_mark_click() {
        QFETCH(bool, enabled);
        QFETCH(int, button);
        QFETCH(QPoint, pos);
        QFETCH(bool, deleted);
        QStandardItemModel model(1, 1);
        store::HistoryItem item;
        item.type = "text";
        item.data = "x";
        model.setData(model.index(0, 0), QVariant::fromValue(item), list::ROLE_RAW);
        list::ClipboardItemDelegate d;
        QSignalSpy spy(&d, &list::ClipboardItemDelegate::deleteRequested);
        // The switch is a global shared with the other tests. It is put back before the
        // comparisons because a failing QCOMPARE returns from the function at once.
        const int saved = list::show_delete_button;
        list::show_delete_button = enabled ? 1 : 0;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 282, 44);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, Qt::MouseButton(button), Qt::NoButton,
                            Qt::NoModifier);
        const bool consumed = d.editorEvent(&release, &model, option, model.index(0, 0));
        list::show_delete_button = saved;
        // The event is reported as handled only when it asks for a deletion, so other clicks stay
        // available to the view.
        QCOMPARE(consumed, deleted);
        QCOMPARE(spy.count(), deleted ? 1 : 0);
    }

    // Moving from an image row onto a text row or empty space hides the preview at once.
    void preview_hides_off_image_rows_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("stays");
        QTest::newRow("same image row") << "image" << true;
        QTest::newRow("text row") << "text" << false;
        QTest::newRow("empty space") << "empty" << false;
        QTest::newRow("leaving the list") << "leave" << false;
    }

    void preview_hides_off_image_rows() {
        QFETCH(QString, where);
        QFETCH(bool, stays);
        QTemporaryDir dir;
        const QString png = write_png(dir.filePath(QStringLiteral("p.png")), 50, 50);
        QStandardItemModel model(2, 1);
        store::HistoryItem image, text;
        image.type = "image";
        image.data = png.toStdString();
        text.type = "text";
        text.data = "words";
        model.setData(model.index(0, 0), QVariant::fromValue(image), list::ROLE_RAW);
        model.setData(model.index(1, 0), QVariant::fromValue(text), list::ROLE_RAW);
        QListView view;
        list::ClipboardItemDelegate d;
        view.setModel(&model);
        view.setItemDelegate(&d);
        // Mouse events of an item view arrive at its viewport, so the filter goes there and not on
        // the view itself.
        view.viewport()->installEventFilter(&d);
        view.viewport()->setMouseTracking(true);  // as the list wiring sets it
        view.resize(300, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        d._img_popup->show_image(png, QPoint(50, 50));
        QVERIFY(d._img_popup->isVisible());
        // Rows are 44 high, so y = 22 and y = 66 are the middles of the first and second row. The
        // two rows end at 88, which makes 250 empty space inside the 300-pixel view.
        const QPoint at = where == QLatin1String("image")  ? QPoint(20, 22)
                          : where == QLatin1String("text") ? QPoint(20, 66)
                                                           : QPoint(20, 250);
        if (where == QLatin1String("leave")) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(view.viewport(), &leave);
        } else {
            QMouseEvent move(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            // sendEvent delivers before it returns, so the check below sees the filter's immediate
            // effect with no event loop or timer in between.
            QApplication::sendEvent(view.viewport(), &move);
        }
        QCOMPARE(d._img_popup->isVisible(), stays);
    }

    void rows_are_44_high() {
        list::ClipboardItemDelegate d;
        QStyleOptionViewItem option;
        // The height of 10 is deliberately wrong: the hint takes its width from the rectangle but
        // not its height, and it needs no valid index.
        option.rect = QRect(0, 0, 282, 10);
        QCOMPARE(d.sizeHint(option, QModelIndex()), QSize(282, 44));
    }
};

QTEST_MAIN(TestItemDelegate)
#include "tst_item_delegate.moc"
