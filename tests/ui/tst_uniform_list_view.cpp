// The list view for rows of one height: the same geometry, hits, keys and selections as
// QListView on a short list, and nothing kept per row on a long one.
#include <QtTest>

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "ui/uniform_list_view.h"

namespace {

class CountModel : public QAbstractListModel {
  public:
    explicit CountModel(int n) : n_(n) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : n_;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        return role == Qt::DisplayRole ? QVariant(QString::number(index.row())) : QVariant();
    }
    void grow(int by) {
        beginInsertRows(QModelIndex(), 0, by - 1);
        n_ += by;
        endInsertRows();
    }

  private:
    int n_;
};

// Rows of 30 px; remembers the state of every row it paints.
class RowDelegate : public QStyledItemDelegate {
  public:
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), 30);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painted[index.row()] = option;
        p->fillRect(option.rect, option.state & QStyle::State_Selected ? Qt::blue : Qt::white);
    }
    mutable QMap<int, QStyleOptionViewItem> painted;
};

template <typename View>
std::unique_ptr<View> make_view(QAbstractItemModel* model, RowDelegate* delegate) {
    auto view = std::make_unique<View>();
    view->setUniformItemSizes(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setItemDelegate(delegate);
    view->setModel(model);
    view->resize(240, 400);
    view->show();
    return view;
}

// The same list shown in this view and in QListView, side by side.
struct SideBySide {
    CountModel model{57};
    RowDelegate ours_delegate, theirs_delegate;
    std::unique_ptr<ui::UniformListView> ours =
        make_view<ui::UniformListView>(&model, &ours_delegate);
    std::unique_ptr<QListView> theirs = make_view<QListView>(&model, &theirs_delegate);
    bool exposed() {
        return QTest::qWaitForWindowExposed(ours.get()) &&
               QTest::qWaitForWindowExposed(theirs.get());
    }
};

}  // namespace

class TestUniformListView : public QObject {
    Q_OBJECT
  private slots:
    // At every scroll position tried, each row's rectangle and the row under each point
    // are QListView's.
    void geometry_matches_qlistview() {
        SideBySide views;
        QVERIFY(views.exposed());
        auto& [model, d1, d2, ours, theirs] = views;
        QTRY_COMPARE(ours->verticalScrollBar()->maximum(), theirs->verticalScrollBar()->maximum());
        QVERIFY(ours->verticalScrollBar()->maximum() > 1000);
        for (int value : {0, 7, 450, ours->verticalScrollBar()->maximum()}) {
            ours->verticalScrollBar()->setValue(value);
            theirs->verticalScrollBar()->setValue(value);
            for (int row : {0, 1, 14, 30, 56})
                QCOMPARE(ours->visualRect(model.index(row)), theirs->visualRect(model.index(row)));
            for (int y : {0, 29, 30, 199, ours->viewport()->height() - 1})
                QCOMPARE(ours->indexAt(QPoint(5, y)), theirs->indexAt(QPoint(5, y)));
        }
        QCOMPARE(ours->indexAt(QPoint(5, -1)), QModelIndex());
    }

    // A short list leaves empty space below its last row: no row is found there.
    void below_the_last_row() {
        CountModel model(3);
        RowDelegate d;
        auto view = make_view<ui::UniformListView>(&model, &d);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCOMPARE(view->indexAt(QPoint(5, 89)).row(), 2);
        QCOMPARE(view->indexAt(QPoint(5, 95)), QModelIndex());
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    }

    void keys_move_as_in_qlistview_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::newRow("down") << 5 << int(Qt::Key_Down);
        QTest::newRow("up") << 5 << int(Qt::Key_Up);
        QTest::newRow("up at the top") << 0 << int(Qt::Key_Up);
        QTest::newRow("down at the end") << 56 << int(Qt::Key_Down);
        QTest::newRow("page down") << 5 << int(Qt::Key_PageDown);
        QTest::newRow("page up") << 40 << int(Qt::Key_PageUp);
        QTest::newRow("home") << 40 << int(Qt::Key_Home);
        QTest::newRow("end") << 4 << int(Qt::Key_End);
    }

    void keys_move_as_in_qlistview() {
        QFETCH(int, start);
        QFETCH(int, key);
        SideBySide views;
        QVERIFY(views.exposed());
        auto& [model, d1, d2, ours, theirs] = views;
        for (QListView* v :
             {static_cast<QListView*>(ours.get()), static_cast<QListView*>(theirs.get())}) {
            v->setCurrentIndex(model.index(start));
            v->scrollTo(model.index(start));
            QTest::keyClick(v, Qt::Key(key));
        }
        QCOMPARE(ours->currentIndex().row(), theirs->currentIndex().row());
        // The new current row is in view.
        QVERIFY(ours->viewport()->rect().contains(ours->visualRect(ours->currentIndex())));
    }

    // Click, shift-click and ctrl-click select what they select in QListView; the painted
    // rows carry the selection and the row under the mouse.
    void mouse_selection_and_paint_states() {
        CountModel model(57);
        RowDelegate d;
        auto view = make_view<ui::UniformListView>(&model, &d);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const auto centre = [&](int row) { return view->visualRect(model.index(row)).center(); };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre(2));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(5));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(8));
        QList<int> rows;
        for (const QModelIndex& i : view->selectionModel()->selectedIndexes())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, (QList<int>{2, 3, 4, 5, 8}));

        QTest::mouseMove(view->viewport(), centre(6));
        QHoverEvent hover(QEvent::HoverMove, centre(6), centre(7));
        QApplication::sendEvent(view->viewport(), &hover);
        d.painted.clear();
        view->viewport()->repaint();
        QVERIFY(d.painted.contains(0) && d.painted.contains(12));
        QVERIFY(!d.painted.contains(14));  // only the rows in view
        QVERIFY(d.painted[3].state & QStyle::State_Selected);
        QVERIFY(!(d.painted[6].state & QStyle::State_Selected));
        QVERIFY(d.painted[6].state & QStyle::State_MouseOver);
        QVERIFY(!(d.painted[5].state & QStyle::State_MouseOver));
        QCOMPARE(d.painted[4].rect, view->visualRect(model.index(4)));

        // Scrolled under a pointer that stays: the row now under it is the hovered one.
        QCursor::setPos(view->viewport()->mapToGlobal(centre(6)));
        view->verticalScrollBar()->setValue(90);  // three rows
        d.painted.clear();
        view->viewport()->repaint();
        QVERIFY(d.painted[9].state & QStyle::State_MouseOver);
        QVERIFY(!(d.painted[6].state & QStyle::State_MouseOver));
    }

    // A million rows: the bottom is reachable, its rows are where the arithmetic says, and
    // rows put on top move the rest down.
    void a_million_rows() {
        CountModel model(1000000);
        RowDelegate d;
        auto view = make_view<ui::UniformListView>(&model, &d);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QScrollBar* bar = view->verticalScrollBar();
        QCOMPARE(bar->maximum(), 1000000 * 30 - view->viewport()->height());
        view->scrollTo(model.index(999999));
        QCOMPARE(view->indexAt(QPoint(5, view->viewport()->height() - 1)).row(), 999999);
        view->scrollTo(model.index(500000), QAbstractItemView::PositionAtTop);
        QCOMPARE(view->indexAt(QPoint(5, 0)).row(), 500000);
        QCOMPARE(view->visualRect(model.index(500001)).top(), 30);
        model.grow(2);
        QTRY_COMPARE(bar->maximum(), 1000002 * 30 - view->viewport()->height());
        d.painted.clear();
        view->viewport()->repaint();
        QVERIFY(d.painted.contains(500000));
    }
};

QTEST_MAIN(TestUniformListView)
#include "tst_uniform_list_view.moc"
