// What the user does with records in the main window, in process on the fake platform:
// the selection operations, the delete mark, the right-click menu and its actions (pin,
// pinned image, save as, save to the common phrases, edit, delete, delete all, open).
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

#include <QLineEdit>

#include <QStackedWidget>
#include "app/record_actions.h"
#include "app/startup.h"
#include "app/window.h"
#include "clip/paste_back.h"
#include "list/item_delegate.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "platform/fake/fake.h"
#include "plugins/mail_merge_dialog.h"
#include "store/history_store.h"
#include "support/dialogs.h"
#include "support/lists.h"
#include "support/program_folder.h"
#include "support/widgets.h"
#include "ui/code_editor.h"
#include "ui/edge_dock.h"
#include "ui/edit_dialog.h"
#include "ui/image_window.h"
#include "ui/ui_form.h"

namespace fake = platform::fake;
using store::Json;

// Receives what the program asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    // Filled by open() with local paths, while urls gets the encoded form from open_url(). A test
    // picks one of the two by the slot name it registers.
    QStringList paths;
    QStringList urls;
  public slots:
    // QDesktopServices calls its handler by method name, so both methods must be slots and the
    // names passed as text must match them.
    void open(const QUrl& url) { paths << url.toLocalFile(); }
    // The encoded form is compared, so that the exact percent-encoding of a search word is tested.
    // It is plain ASCII, which fromLatin1() keeps as it is.
    void open_url(const QUrl& url) { urls << QString::fromLatin1(url.toEncoded()); }
};

// One record of a table row, in the order the list is to show it. data is a string or a JSON array
// of paths, depending on the type.
struct Rec {
    const char* type;
    Json data;
    bool top = false;
};
// Lets a list of records be a column of a test table, to be read with QFETCH.
Q_DECLARE_METATYPE(std::vector<Rec>)

class TestRecordActions : public QObject {
    Q_OBJECT

  private:
    // Comes before w_, so the window is destroyed first even without cleanup().
    harness::ProgramFolder folder_;
    std::unique_ptr<Window> w_;

    // Opens the folder with the settings and shows the window built on it. Tests of menus and keys
    // pass their own settings. A failed check in here returns to the test, which goes on.
    void make(const QByteArray& settings = "{\"edge_auto_hide\": false}") {
        QCOMPARE(folder_.open(settings), QString());
        w_ = folder_.build_window();
        QVERIFY(w_);
        w_->show();
    }

    // Adds a record; the last one added is row 0 of its tab (unless another one is pinned).
    long long add(const char* type, const Json& data, int category = 0, bool top = false) {
        store::HistoryItem item;
        item.type = type;
        item.data = data;
        item.icon = std::string("./icon/") + type + ".png";
        // The pin is stored as the text "True" or "False", not as a boolean.
        item.isTop = top ? "True" : "False";
        return folder_.store()->add_item(item, category);
    }

    // Adds from the back, since a newer record goes above the older ones: for {a, b, c} the calls
    // are c, b, a, and a ends up in row 0. Pinned records sort above the others, so a table has to
    // name them first for its order to match the rows.
    void add_all(const std::vector<Rec>& recs, int category) {
        for (auto it = recs.rbegin(); it != recs.rend(); ++it)
            add(it->type, it->data, category, it->top);
    }

    list::ClipboardListModel* model(int r) const { return w_->lists()->model_for(r); }
    // Tab 1, the common phrases, has its own view; any other number gives the view of the history.
    QListView* view(int r) const {
        return r == 1 ? harness::named<QListView>(*w_, "list_2")
                      : harness::named<QListView>(*w_, "list");
    }

    // Called after records are added or removed and before a test addresses rows by number, as a
    // row has to be in the model to be selected or clicked.
    bool loaded(int r, int rows) { return harness::rows_loaded(w_->lists(), r, rows); }

    // Makes exactly these rows selected, and the last one named becomes the current row: {2, 0}
    // selects rows 0 and 2 with row 0 current. An empty list leaves neither a selection nor a
    // current row.
    void select(int r, const QList<int>& rows) {
        QItemSelectionModel* sm = view(r)->selectionModel();
        sm->clear();
        for (int row : rows)
            sm->select(model(r)->index(row), QItemSelectionModel::Select);
        // NoUpdate moves the current row without touching the selection just made.
        if (!rows.isEmpty())
            sm->setCurrentIndex(model(r)->index(rows.last()), QItemSelectionModel::NoUpdate);
    }

    // The records of a tab in list order, as "type:data" (pinned ones marked with "*").
    QStringList stored(int r) {
        QStringList out;
        // Reads the store and not the model, so a result is what was saved. The page size of 1000
        // is far above what the tests add.
        for (const auto& it : folder_.store()->get_items_page(r, 1000, 0)) {
            // String data is shown as it is, anything else as compact JSON, so a file record reads
            // file:["/tmp/x"].
            const QString data = it.data.is_string()
                                     ? QString::fromStdString(it.data.get<std::string>())
                                     : QString::fromStdString(it.data.dump());
            out << QString::fromStdString(it.type) + ":" + data + (it.is_top() ? "*" : "");
        }
        return out;
    }

    // Writes a red image, making the folders above it first. The result is the path, or an empty
    // string if the image could not be saved.
    static QString png(const QString& path, QSize size = QSize(20, 10)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return image.save(path) ? path : QString();
    }

    // Releases the mouse on the delete mark of a row, as a user clicks it.
    void click_delete_mark(int r, int row) {
        QListView* v = view(r);
        const QRect rect = v->visualRect(model(r)->index(row));
        const auto item = model(r)->item_at(row);
        // row_rects() works from the row's own corner at 0,0 and depends on whether the record is
        // pinned, so the mark's rectangle is moved by the row's position before it is clicked in
        // the viewport.
        QRect del = list::row_rects(rect.width(), rect.height(), true, item && item->is_top()).del;
        QVERIFY(!del.isNull());
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                          del.translated(rect.topLeft()).center());
    }

  private slots:
    void init() {
        fake::reset();
        // The clipboard belongs to the application and outlives the window, so the content of one
        // test would be seen by the next.
        QApplication::clipboard()->clear();
    }

    void cleanup() {
        // Read before the teardown but compared after it, since a failed comparison returns and
        // must not skip the closing.
        const int unanswered = harness::cancel_waits();
        w_.reset();
        folder_.close();
        QCOMPARE(unanswered, 0);  // every dialog a test answers came
    }

    // With nothing selected the current row counts alone; a selection comes in row order.
    void selection_rules() {
        make();
        add_all({{"text", "a"}, {"text", "b"}, {"text", "c"}}, 0);
        QVERIFY(loaded(0, 3));
        app::RecordActions* a = w_->actions();
        // Clearing first and then setting the current row with NoUpdate gives the case to be
        // tested: a current row without any selection.
        view(0)->selectionModel()->clear();
        view(0)->selectionModel()->setCurrentIndex(model(0)->index(1),
                                                   QItemSelectionModel::NoUpdate);
        QModelIndexList rows = a->_get_selected_indexes(0);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].row(), 1);
        QCOMPARE(a->_get_selected_items(0).first.at(0).data, Json("b"));

        // Selected as 2 and then 0, yet expected as 0 and then 2.
        select(0, {2, 0});
        rows = a->_get_selected_indexes(0);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].row(), 0);
        QCOMPARE(rows[1].row(), 2);
        QVERIFY(a->_get_selected_indexes(1).isEmpty());  // common phrases: nothing there
    }

    // The files column decides what is expected: a list of paths means a file list on the
    // clipboard, an empty one means text.
    void copy_selection_data() {
        QTest::addColumn<std::vector<Rec>>("recs");
        QTest::addColumn<bool>("as_urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("files");
        // Records are joined with line breaks in row order; the image and the folder give their
        // paths.
        QTest::newRow("text, image and folder merged")
            << std::vector<Rec>{{"text", "第一行"},
                                {"image", "./img/a.png"},
                                {"fold", Json::array({"/tmp/dir"})}}
            << false << QStringLiteral("第一行\n./img/a.png\n/tmp/dir") << QStringList();
        // A file list is asked for, but text and html are in the selection, so the result is text.
        // The html loses its tags and "&amp;" becomes "&". The empty record and the empty path
        // leave no blank line.
        QTest::newRow("html as text, empty skipped, file list on lines")
            << std::vector<Rec>{{"html", "<p>x &amp; y</p>"},
                                {"text", ""},
                                {"ff", Json::array({"/a", "", "/b"})}}
            << true << QStringLiteral("x & y\n/a\n/b") << QStringList();
        // All records are of file kinds, so their paths become one list, without the empty path of
        // the second record.
        QTest::newRow("files as a file list")
            << std::vector<Rec>{{"file", Json::array({"/tmp/a.txt"})},
                                {"ff", Json::array({"/tmp/b", "", "/tmp/c"})}}
            << true << QString() << QStringList{"/tmp/a.txt", "/tmp/b", "/tmp/c"};
        // No path is left for a list, so the clipboard gets an empty text instead of an empty
        // list.
        QTest::newRow("files without paths fall back to text")
            << std::vector<Rec>{{"file", Json::array({""})}, {"fold", Json::array({""})}} << true
            << QString() << QStringList();
        QTest::newRow("files merged as text when not asked for a list")
            << std::vector<Rec>{{"file", Json::array({"/tmp/a.txt"})},
                                {"fold", Json::array({"/tmp/d"})}}
            << false << QStringLiteral("/tmp/a.txt\n/tmp/d") << QStringList();
    }

    // Copies all the records of a row from the common phrases and looks at which of the two forms
    // the clipboard holds.
    void copy_selection() {
        QFETCH(std::vector<Rec>, recs);
        QFETCH(bool, as_urls);
        QFETCH(QString, text);
        QFETCH(QStringList, files);
        make();
        add_all(recs, 1);
        // The size is compared as int because the helper counts rows in int while the vector uses
        // size_t.
        QVERIFY(loaded(1, static_cast<int>(recs.size())));
        QList<int> all;
        for (int i = 0; i < static_cast<int>(recs.size()); ++i)
            all << i;
        select(1, all);
        w_->actions()->copy_selected_items(1, as_urls);
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QStringList got;
        for (const QUrl& u : mime->urls())
            got << u.toLocalFile();
        QCOMPARE(got, files);
        // The two forms exclude each other. The text format must be there even when the text is
        // empty, which text() alone could not tell from no text at all.
        if (files.isEmpty()) {
            QVERIFY(mime->hasFormat(QStringLiteral("text/plain")));
            QCOMPARE(mime->text(), text);
        } else {
            QVERIFY(!mime->hasFormat(QStringLiteral("text/plain")));
        }
    }

    // An empty answer stands for closing the box without pressing a button, which must count as a
    // refusal.
    void delete_selection_asks_once_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("确定") << QStringLiteral("确定") << QStringList{"text:b"};
        QTest::newRow("取消") << QStringLiteral("取消")
                              << QStringList{"text:a", "text:b", "text:c"};
        QTest::newRow("closed") << QString() << QStringList{"text:a", "text:b", "text:c"};
    }

    void delete_selection_asks_once() {
        QFETCH(QString, answer);
        QFETCH(QStringList, left);
        make();
        add_all({{"text", "a"}, {"text", "b"}, {"text", "c"}}, 0);
        QVERIFY(loaded(0, 3));
        select(0, {0, 2});
        // Counted inside the handler, so the check after the call shows that the question really
        // came and came once for two records.
        int questions = 0;
        QString title, text;
        harness::on_next_dialog([&](QWidget* dialog) {
            ++questions;
            auto* box = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            // The Enter key presses the default button, so it confirms the deletion.
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("确定"));
            if (answer.isEmpty()) {
                box->close();
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer)
                    b->click();
        });
        w_->actions()->delete_selected_items(0);
        QCOMPARE(questions, 1);
        QCOMPARE(title, QStringLiteral("确认删除"));
        QCOMPARE(text, QStringLiteral("确定删除所选 2 条记录？"));
        QCOMPARE(stored(0), left);
        // The store and the list are compared separately, since the list has to follow the
        // deletion or stay as it was.
        QCOMPARE(model(0)->rowCount(), left.size());

        // One record goes without a question.
        QVERIFY(loaded(0, left.size()));
        select(0, {0});
        // Watches from here on; no answer is arranged, and a question would be counted.
        harness::DialogWatch watch;
        w_->actions()->delete_selected_items(0);
        QCOMPARE(watch.opened(), 0);
        // After "确定" one record was left and none remains; after the other answers three become
        // two.
        QCOMPARE(stored(0).size(), left.size() - 1);
    }

    // Image files go with their records only when they lie in the program's img folder;
    // every way of deleting keeps that rule.
    void image_files_with_their_records_data() {
        // Four ways of deleting, each with a file inside and outside the img folder, make eight
        // rows.
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("inside");
        for (const char* way : {"selection", "single", "mark", "all unpinned"}) {
            QTest::addRow("%s, inside img", way) << QString::fromLatin1(way) << true;
            QTest::addRow("%s, elsewhere", way) << QString::fromLatin1(way) << false;
        }
    }

    void image_files_with_their_records() {
        QFETCH(QString, way);
        QFETCH(bool, inside);
        make();
        QTemporaryDir elsewhere;
        // The inner file has to exist at the place the relative path of its record leads to; the
        // other lies in a folder of its own that the program does not know.
        const QString file = inside ? png(QDir(folder_.dir()).filePath("img/20260101_1.png"))
                                    : png(elsewhere.filePath("mine.png"));
        QVERIFY(!file.isEmpty());
        // A record inside the program folder names its file relative to it, the other one by its
        // full path.
        const QString stored_path = inside ? QStringLiteral("./img/20260101_1.png") : file;
        // Pinned, so it stays in row 0 although the image is added after it. It also has to
        // survive "all unpinned".
        add("text", "pinned", 0, true);
        add("image", stored_path.toStdString());
        QVERIFY(loaded(0, 2));
        select(0, {1});  // the image, below the pinned text
        QCOMPARE(model(0)->item_at(1)->type, std::string("image"));
        if (way == "selection")
            w_->actions()->delete_selected_items(0);
        else if (way == "single")
            w_->actions()->delete_data(0);
        else if (way == "mark")
            click_delete_mark(0, 1);
        else
            w_->actions()->delete_all(0);
        QCOMPARE(stored(0), QStringList{"text:pinned*"});
        // The record is gone in all eight cases; the file remains exactly when it lies elsewhere.
        QCOMPARE(QFileInfo::exists(file), !inside);
    }

    // Two saves of one image to the common phrases: one file, two records; the file goes
    // with the last record that shows it.
    void common_phrase_images() {
        make();
        // 30 by 12 differs from the default size of the helper, so the size of the copy shows
        // which image it came from.
        png(QDir(folder_.dir()).filePath("img/shot.png"), QSize(30, 12));
        add("image", "./img/shot.png", 0, true);
        QVERIFY(loaded(0, 1));
        select(0, {0});
        w_->actions()->save2common();
        w_->actions()->save2common();
        // The copy is named by an array with the path below img/common, while the captured source
        // holds a plain string. Neither copy takes over the pin of the source.
        QCOMPARE(stored(1), (QStringList{R"(image:["./img/common/shot.png"])",
                                         R"(image:["./img/common/shot.png"])"}));
        const QString copy = QDir(folder_.dir()).filePath("img/common/shot.png");
        QCOMPARE(QImage(copy).size(), QSize(30, 12));
        QCOMPARE(QDir(QDir(folder_.dir()).filePath("img/common")).entryList(QDir::Files).size(), 1);
        QCOMPARE(stored(0), QStringList{"image:./img/shot.png*"});  // the source is untouched

        // A third record names the same file in another spelling (an older database).
        add("image", Json::array({QDir::cleanPath(copy).toStdString()}), 1);
        // left counts the records before each deletion: 3, 2, 1. The shared file must exist after
        // the first two and be gone after the third, for which the differently spelled path has to
        // count as the same file.
        for (int left = 3; left > 0; --left) {
            QVERIFY(loaded(1, left));
            select(1, {0});
            w_->actions()->delete_data(1);
            QCOMPARE(stored(1).size(), left - 1);
            QCOMPARE(QFileInfo::exists(copy), left > 1);  // the file goes with the last one
        }
        // Deleting the common phrases touches only their copy, not the image the history still
        // shows.
        QVERIFY(QFileInfo::exists(QDir(folder_.dir()).filePath("img/shot.png")));
    }

    // A text saved to the common phrases keeps its content and comes unpinned.
    void text_to_common_phrases() {
        make();
        add("text", "常用", 0, true);
        QVERIFY(loaded(0, 1));
        select(0, {0});
        w_->actions()->save2common();
        QCOMPARE(stored(1), QStringList{"text:常用"});
        // The other tab's list follows by itself, possibly after a moment, so the check is
        // repeated until it holds or time runs out.
        QTRY_COMPARE(model(1)->rowCount(), 1);
    }

    // The delete mark deletes its row and pastes nothing, neither the deleted record nor
    // the one that becomes current; the rest of the row still pastes.
    void delete_mark_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("current");  // -1: no selection left
        // After row 1 of three is deleted, the record below moves up and row 1 is current. After
        // the last row, 2, the one above it is current, row 1.
        QTest::newRow("middle row") << 3 << 1 << 1;
        QTest::newRow("last row") << 3 << 2 << 1;
        QTest::newRow("only row") << 1 << 0 << -1;
    }

    void delete_mark() {
        QFETCH(int, records);
        QFETCH(int, row);
        QFETCH(int, current);
        make();
        QStringList all;
        // Added from the highest number down, so that the record r0 is in row 0 and names match
        // row numbers.
        for (int i = records - 1; i >= 0; --i)
            add("text", std::string("r") + char('0' + i));
        for (int i = 0; i < records; ++i)
            all << QStringLiteral("text:r%1").arg(i);
        QVERIFY(loaded(0, records));
        // Both spies are set before the click, so a paste started by the click itself could not be
        // missed.
        QSignalSpy set(w_->paste(), &clip::PasteBack::clipboard_set);
        QSignalSpy clicks(w_->lists(), &list::ListController::recordClicked);
        click_delete_mark(0, row);
        // Nothing asks for a paste: the row that becomes current may already be loaded.
        QCOMPARE(clicks.count(), 0);
        all.removeAt(row);
        // The store must have lost exactly the clicked record, with the order of the others
        // unchanged.
        QCOMPARE(stored(0), all);
        QCOMPARE(model(0)->rowCount(), records - 1);
        QCOMPARE(set.count(), 0);
        QVERIFY(!w_->is_pasting());
        // The last stage of a paste is the key press sent to the other program, which the fake
        // platform counts.
        QCOMPARE(fake::state().ctrl_v_sent, 0);
        if (current < 0) {
            QVERIFY(view(0)->selectionModel()->selectedIndexes().isEmpty());
        } else {
            // The new current row must also be the only selected one, so that the next action has
            // a clear target.
            QCOMPARE(view(0)->currentIndex().row(), current);
            QCOMPARE(view(0)->selectionModel()->selectedRows().size(), 1);
        }
        if (records == 1)
            return;
        // A later click on the row's text pastes as ever.
        QVERIFY(loaded(0, records - 1));
        // Taken again after the deletion, since the rows have moved.
        const QRect rect = view(0)->visualRect(model(0)->index(0));
        QTest::mouseClick(view(0)->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(60, 0));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(set.count(), 1);
        // The paste goes on after the click; waiting for its end keeps it from running into the
        // teardown of the window.
        QTRY_VERIFY(!w_->is_pasting());
    }

    void pin_selection() {
        make();
        add_all({{"text", "a", true}, {"text", "b"}, {"text", "c"}}, 0);
        QVERIFY(loaded(0, 3));
        select(0, {0, 1, 2});
        // "a" is pinned already and stays so, and pinning all three keeps their order.
        w_->actions()->set_top_selected_items(0, true);
        QCOMPARE(stored(0), (QStringList{"text:a*", "text:b*", "text:c*"}));
        QVERIFY(loaded(0, 3));
        select(0, {0, 2});
        w_->actions()->set_top_selected_items(0, false);
        // Only "b" stays pinned and moves to the top. "a" and "c" return to their places by age,
        // the newer "a" first.
        QCOMPARE(stored(0), (QStringList{"text:b*", "text:a", "text:c"}));
        // The single-record entries.
        QVERIFY(loaded(0, 3));
        select(0, {2});
        w_->actions()->set2top(0);
        // set2top() puts "c" below "b": among pinned records too, the newer one comes first, and
        // "c" was added before "b".
        QCOMPARE(stored(0), (QStringList{"text:b*", "text:c*", "text:a"}));
        QVERIFY(loaded(0, 3));
        select(0, {0});
        w_->actions()->cancel_top(0);
        // "b" falls back below "a", which was added after it.
        QCOMPARE(stored(0), (QStringList{"text:c*", "text:a", "text:b"}));
    }

    void menu_entries_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<std::vector<Rec>>("recs");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("entries");
        const QStringList tail{"删除", "删除置顶外所有"};
        // Blocks shared by several rows. In the expected lists "-" is a separator and "(off)"
        // marks an entry that is shown but disabled.
        const QStringList group{"-", "添加到分组"};
        const QStringList search{"-", "快速搜索"};
        // No setting is given, so this row relies on the defaults, with which grouping and quick
        // search are offered.
        const QByteArray on = "{}";
        const QByteArray no_groups = R"({"grouping": {"enable": false}})";
        const QByteArray neither =
            R"({"grouping": {"enable": false}, "plugins": {"quick_search": false}})";
        // An unpinned record can be pinned but not unpinned. The jump entry is off because the
        // data is a plain string and not a list of paths.
        QTest::newRow("text on the history tab")
            << 0 << std::vector<Rec>{{"text", "t"}} << QList<int>{0} << on
            << (QStringList{"置顶", "取消置顶 (off)"} + group + QStringList{"存为常用", "编辑"} +
                tail + QStringList{"跳转打开 (off)"} + search);
        QTest::newRow("grouping off")
            << 0 << std::vector<Rec>{{"text", "t"}} << QList<int>{0} << no_groups
            << (QStringList{"置顶", "取消置顶 (off)", "存为常用", "编辑"} + tail +
                QStringList{"跳转打开 (off)"} + search);
        // The pin entries are the other way round here. An image adds the pinned window and save
        // as, and cannot be edited.
        QTest::newRow("pinned captured image")
            << 0 << std::vector<Rec>{{"image", "./img/a.png", true}} << QList<int>{0} << on
            << (QStringList{"置顶 (off)", "取消置顶"} + group +
                QStringList{"图钉", "另存为", "存为常用", "编辑 (off)"} + tail +
                QStringList{"跳转打开 (off)"} + search);
        QTest::newRow("file record")
            << 0 << std::vector<Rec>{{"file", Json::array({"/tmp/a.txt"})}} << QList<int>{0} << on
            << (QStringList{"置顶", "取消置顶 (off)"} + group +
                QStringList{"存为常用", "编辑 (off)"} + tail + QStringList{"跳转打开"} + search);
        // The image is held as an array of paths here, so the jump entry is on, unlike for the
        // captured image above. Saving to the common phrases is not offered, as the record is
        // there already.
        QTest::newRow("image on the common tab")
            << 1 << std::vector<Rec>{{"image", Json::array({"./img/common/a.png"})}}
            << QList<int>{0} << on
            << (QStringList{"置顶", "取消置顶 (off)"} + group +
                QStringList{"图钉", "另存为", "编辑 (off)"} + tail + QStringList{"跳转打开"} +
                search);
        QTest::newRow("text on the common tab, grouping and search off")
            << 1 << std::vector<Rec>{{"text", "t"}} << QList<int>{0} << neither
            << (QStringList{"置顶", "取消置顶 (off)", "编辑"} + tail +
                QStringList{"跳转打开 (off)"});
        // The number in the labels counts records: three, although they name four paths. Copying
        // as files is offered because all of them are of file kinds.
        QTest::newRow("three files and folders")
            << 0
            << std::vector<Rec>{{"file", Json::array({"/a"})},
                                {"fold", Json::array({"/b"})},
                                {"ff", Json::array({"/c", "/d"})}}
            << QList<int>{0, 1, 2} << on << QStringList{"合并复制（3）",
                                                        "复制为文件（3）",
                                                        "-",
                                                        "添加到分组",
                                                        "-",
                                                        "删除所选（3）",
                                                        "-",
                                                        "置顶所选",
                                                        "取消置顶所选 (off)"};
        // Both selected records are pinned, so pinning is off; the third, unpinned one is not
        // selected and does not count.
        QTest::newRow("two pinned texts, grouping off")
            << 1 << std::vector<Rec>{{"text", "a", true}, {"text", "b", true}, {"text", "c"}}
            << QList<int>{0, 1} << no_groups
            << QStringList{"合并复制（2）",  "-",           "删除所选（2）", "-",
                           "置顶所选 (off)", "取消置顶所选"};
        // With one pinned and one unpinned record both entries are on, since each has something to
        // change. The image and the text give no file list.
        QTest::newRow("pinned and unpinned mixed")
            << 0 << std::vector<Rec>{{"text", "a", true}, {"image", "./img/x.png"}}
            << QList<int>{0, 1} << on
            << QStringList{"合并复制（2）", "-", "添加到分组", "-",
                           "删除所选（2）", "-", "置顶所选",   "取消置顶所选"};
    }

    void menu_entries() {
        QFETCH(int, tab);
        QFETCH(std::vector<Rec>, recs);
        QFETCH(QList<int>, selected);
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, entries);
        make(settings);
        add_all(recs, tab);
        QVERIFY(loaded(tab, static_cast<int>(recs.size())));
        select(tab, selected);
        // The menu is built without being shown, so its entries can be read without a popup. The
        // test owns it and deletes it.
        std::unique_ptr<QMenu> menu(w_->actions()->build_right_menu(tab));
        QVERIFY(menu);
        QCOMPARE(harness::menu_entries(menu.get()), entries);
        // The tooltip is checked only where the entry exists, and needs the menu's own switch, as
        // Qt hides tooltips of menu entries by default.
        for (QAction* a : menu->actions()) {
            if (a->text().startsWith(QStringLiteral("复制为文件"))) {
                QCOMPARE(a->toolTip(), QStringLiteral("复制为文件/文件夹列表，可在资源管理器粘贴"));
                QVERIFY(menu->toolTipsVisible());
            }
        }
    }

    // A right click on an unselected row makes it the only one; on a selected row the
    // selection stays. The menu opens at the cursor and the window counts it as open.
    void right_click() {
        make();
        add_all({{"text", "a"}, {"text", "b"}, {"text", "c"}}, 0);
        QVERIFY(loaded(0, 3));
        select(0, {0, 1});
        QStringList entries;
        bool open_while_shown = false;
        // right_menu() returns only after the menu is closed, so the handler has to read
        // everything it needs while the menu is up and then close it.
        harness::on_next_popup([&](QMenu* menu) {
            entries = harness::menu_entries(menu);
            // Taken inside the handler, because both flags must be false again once the call
            // returns.
            open_while_shown = w_->isRightMenu() && w_->dock()->menu_open();
            menu->close();
        });
        w_->actions()->right_menu(0, view(0)->visualRect(model(0)->index(2)).center());
        QVERIFY(open_while_shown);
        QVERIFY(!w_->isRightMenu());
        QVERIFY(!w_->dock()->menu_open());
        // The entries of a single record start with "置顶", so the menu was built for the clicked
        // row and not for the two rows selected before.
        QCOMPARE(entries.value(0), QStringLiteral("置顶"));
        QCOMPARE(view(0)->currentIndex().row(), 2);
        QCOMPARE(w_->actions()->_get_selected_indexes(0).size(), 1);

        select(0, {0, 1, 2});
        harness::on_next_popup([&](QMenu* menu) {
            entries = harness::menu_entries(menu);
            menu->close();
        });
        w_->actions()->right_menu(0, view(0)->visualRect(model(0)->index(1)).center());
        // The same click on a selected row gives the menu for several records, and the selection
        // of three stays.
        QCOMPARE(entries.value(0), QStringLiteral("合并复制（3）"));
        QCOMPARE(w_->actions()->_get_selected_indexes(0).size(), 3);
        QCOMPARE(view(0)->currentIndex().row(), 1);  // the row under the cursor

        // Choosing an entry runs it: "删除" deletes the clicked row.
        select(0, {});
        // The entry is triggered before the menu is closed, and the result is checked after
        // right_menu() has returned.
        harness::on_next_popup([&](QMenu* menu) {
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("删除"))
                    a->trigger();
            menu->close();
        });
        w_->actions()->right_menu(0, view(0)->visualRect(model(0)->index(0)).center());
        QCOMPARE(stored(0), (QStringList{"text:b", "text:c"}));
    }

    // A blank text is refused even when saved: the old record stays with its pin, just as after a
    // cancel.
    void edit_text_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("saved") << QStringLiteral("新的\n文本") << true
                               << QStringList{"text:top*", "text:新的\n文本", "text:other"};
        QTest::newRow("blank") << QStringLiteral("  \n\t ") << true
                               << QStringList{"text:top*", "text:old*", "text:other"};
        QTest::newRow("cancelled") << QStringLiteral("changed") << false
                                   << QStringList{"text:top*", "text:old*", "text:other"};
    }

    // An edited text becomes a new, unpinned record on top of the unpinned ones.
    void edit_text() {
        QFETCH(QString, typed);
        QFETCH(bool, save);
        QFETCH(QStringList, after);
        make();
        add("text", "other");
        // The id is kept to tell a new record from one changed in place.
        const long long old_id = add("text", "old", 0, true);
        // The newest pinned record goes to row 0, so "old" is in row 1 and "other" below it.
        add("text", "top", 0, true);
        QVERIFY(loaded(0, 3));
        select(0, {1});
        QCOMPARE(model(0)->item_at(1)->id, old_id);
        QString shown;
        // The handler checks the dialog, notes the text it was opened with, types the new one and
        // presses a button. edit_data() returns after that.
        harness::on_next_dialog([&](QWidget* dialog) {
            auto* edit = qobject_cast<ui::EditTextDialog*>(dialog);
            QVERIFY(edit);
            QCOMPARE(edit->windowTitle(), QStringLiteral("编辑文本"));
            QVERIFY(edit->windowFlags() & Qt::WindowStaysOnTopHint);
            QCOMPARE(edit->minimumSize(), QSize(820, 600));
            QCOMPARE(edit->save_button()->objectName(), QStringLiteral("primary"));
            shown = edit->editor()->toPlainText();
            edit->editor()->setPlainText(typed);
            (save ? edit->save_button() : edit->cancel_button())->click();
        });
        w_->actions()->edit_data(0);
        QCOMPARE(shown, QStringLiteral("old"));
        QCOMPARE(stored(0), after);
        const auto items = folder_.store()->get_items_page(0, 10, 0);
        // Only the saved row gets here. Row 1 holds the new text under a higher id, so it was
        // added as a new record and the old one removed.
        if (after != QStringList{"text:top*", "text:old*", "text:other"})
            QVERIFY(items[1].id > old_id);
    }

    // Only text records are edited.
    void edit_ignores_other_types() {
        make();
        add("file", Json::array({"/tmp/x"}));
        QVERIFY(loaded(0, 1));
        select(0, {0});
        // Counts dialogs from here on, so that an editor opened for the file record would be
        // noticed.
        harness::DialogWatch watch;
        w_->actions()->edit_data(0);
        QCOMPARE(watch.opened(), 0);
        QCOMPARE(stored(0), QStringList{R"(file:["/tmp/x"])"});
    }

    void delete_all_keeps_pinned() {
        make();
        const QString shot = png(QDir(folder_.dir()).filePath("img/old.png"));
        add("image", "./img/old.png");
        add("text", "keep", 0, true);
        add("text", "go");
        // The same text is put into both tabs, to show that the deletion in the history leaves the
        // equal record of the common phrases alone.
        add("text", "common");
        add("text", "common", 1);
        QVERIFY(loaded(0, 4));
        // The selected row is the pinned one, which must still survive: the operation goes by the
        // pin, not by the selection.
        select(0, {0});
        w_->actions()->delete_all(0);
        QCOMPARE(stored(0), QStringList{"text:keep*"});
        QCOMPARE(stored(1), QStringList{"text:common"});
        QVERIFY(!QFileInfo::exists(shot));
        QCOMPARE(model(0)->rowCount(), 1);
    }

    // One pinned image at a time, at the image's size.
    void pinned_images() {
        make();
        png(QDir(folder_.dir()).filePath("img/a.png"), QSize(120, 80));
        png(QDir(folder_.dir()).filePath("img/b.png"), QSize(90, 60));
        add("image", "./img/a.png");
        // The path in an array instead of a plain string; pin_image() has to accept both forms.
        // This newer record is in row 0 and the first image in row 1.
        add("image", Json::array({"./img/b.png"}));
        QVERIFY(loaded(0, 2));
        select(0, {1});
        w_->actions()->pin_image(0);
        // A QPointer turns null when the window is destroyed, which is how the check below can see
        // that the first window is gone.
        QPointer<ui::ImageWindow> first = w_->actions()->image_window;
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->size(), QSize(120, 80));
        QVERIFY(first->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(first->windowFlags() & Qt::FramelessWindowHint);
        select(0, {0});
        w_->actions()->pin_image(0);
        // The old window may be deleted a little later than the call that replaces it, so the
        // check waits.
        QTRY_VERIFY(!first);  // closed and gone
        QVERIFY(w_->actions()->image_window);
        QCOMPARE(w_->actions()->image_window->size(), QSize(90, 60));
        w_->actions()->image_window->close_button()->click();
        QTRY_VERIFY(!w_->actions()->image_window);
    }

    void save_image_as() {
        make();
        // The ending is in capitals, but the filter offered below is in small letters.
        const QString source = png(QDir(folder_.dir()).filePath("img/Shot.PNG"), QSize(33, 11));
        add("image", "./img/Shot.PNG");
        // Its file does not exist. As the newest record it is in row 0, for the second half of the
        // test.
        add("image", "./img/missing.png");
        QVERIFY(loaded(0, 2));
        QTemporaryDir out;
        const QString target = out.filePath("saved.png");
        QStringList filters;
        QString title;
        harness::on_next_dialog([&](QWidget* dialog) {
            auto* fd = qobject_cast<QFileDialog*>(dialog);
            QVERIFY(fd);
            title = fd->windowTitle();
            filters = fd->nameFilters();
            fd->selectFile(target);
            // QFileDialog makes accept() protected; through the base class QDialog it can be
            // called from outside.
            static_cast<QDialog*>(fd)->accept();
        });
        select(0, {1});
        w_->actions()->save_as(0);
        QCOMPARE(title, QStringLiteral("另存为"));
        QCOMPARE(filters, QStringList{"图片文件 (*.png)"});
        // Equal byte for byte, so the file is copied and not encoded anew.
        QCOMPARE(harness::read_all(target), harness::read_all(source));

        // A file that cannot be copied: the error box, and nothing written.
        QString error;
        harness::on_next_dialog([&](QWidget* dialog) {
            auto* fd = qobject_cast<QFileDialog*>(dialog);
            QVERIFY(fd);
            fd->selectFile(out.filePath("other.png"));
            // The error box opens after the file dialog has been accepted, so its handler is
            // arranged from inside the first one, before accept().
            harness::on_next_dialog<QMessageBox>([&](QWidget* box) {
                auto* mb = qobject_cast<QMessageBox*>(box);
                QVERIFY(mb);
                error = mb->windowTitle() + "|" + mb->text();
                mb->accept();
            });
            static_cast<QDialog*>(fd)->accept();
        });
        select(0, {0});
        w_->actions()->save_as(0);
        QCOMPARE(error, QStringLiteral("错误|保存失败，请检查目标路径或文件权限。"));
        QVERIFY(!QFileInfo::exists(out.filePath("other.png")));
    }

    // opened is the number of paths that reach the desktop: all of them after a yes and none after
    // a no.
    void open_paths_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("answer");  // "" when no question is expected
        QTest::addColumn<int>("opened");
        QTest::newRow("one path, no question") << 1 << QString() << 1;
        QTest::newRow("three paths, yes") << 3 << QStringLiteral("是") << 3;
        QTest::newRow("three paths, no") << 3 << QStringLiteral("否") << 0;
    }

    // A single path opens at once, several only after a question. The files are real ones in a
    // temporary folder.
    void open_paths() {
        QFETCH(int, count);
        QFETCH(QString, answer);
        QFETCH(int, opened);
        make();
        QTemporaryDir dir;
        Json paths = Json::array();
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            const QString p = dir.filePath(QStringLiteral("f%1.txt").arg(i));
            harness::write_file(p, "x");
            paths.push_back(p.toStdString());
            // Collects the first opened paths in record order: for the answer "否" opened is 0 and
            // the list stays empty.
            if (i < opened)
                expected << p;
        }
        add(count == 1 ? "file" : "ff", paths);
        QVERIFY(loaded(0, 1));
        select(0, {0});
        OpenedUrls urls;
        // Sends each file address to this object instead of the desktop, so no program starts. It
        // has to be unset before urls goes out of scope.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
        QString question;
        // An answer is arranged only where a question is expected, since one that does not come
        // would fail cleanup().
        if (!answer.isEmpty()) {
            harness::on_next_dialog([&](QWidget* dialog) {
                auto* box = qobject_cast<QMessageBox*>(dialog);
                QVERIFY(box);
                question = box->windowTitle() + "|" + box->text();
                QCOMPARE(box->defaultButton()->text(), QStringLiteral("是"));
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == answer)
                        b->click();
            });
        }
        w_->actions()->jump2path(0);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(urls.paths, expected);
        if (!answer.isEmpty())
            QCOMPARE(question, QStringLiteral("警告|此条信息包含多个路径，是否全部打开？"));
    }

    // The H key searches the current record of the current tab; in a list, whose letters
    // go to its own keyboard search, Ctrl+H or Alt+H does. The switch turns both off.
    void quick_search_keys_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << QByteArray("{}") << true;
        QTest::newRow("off") << QByteArray(R"({"plugins": {"quick_search": false}})") << false;
    }

    // Presses H in five ways and compares all the addresses opened at the end, in order.
    void quick_search_keys() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, on);
        make(settings);
        add("text", "历史");
        add("text", " 常用 短语 ", 1);
        QVERIFY(loaded(0, 1));
        QVERIFY(loaded(1, 1));
        // Each tab gets a current record. The history is done last, but which record is searched
        // depends on the tab shown and not on the last selection.
        select(1, {0});
        select(0, {0});
        OpenedUrls urls;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open_url");
        const QString history =
            "https://so.lanyao.example/search/more.html?type=11&key=%E5%8E%86%E5%8F%B2&se=2";
        // The outer spaces of the record are dropped and the one between the words becomes %20.
        const QString common =
            "https://so.lanyao.example/search/"
            "more.html?type=11&key=%E5%B8%B8%E7%94%A8%20%E7%9F%AD%E8%AF%AD&se=2";
        // The window takes a plain H, which gives the first history address. The plain H in the
        // list gives none, and the ones with Ctrl and Alt give the second and third.
        QTest::keyClick(w_.get(), Qt::Key_H);
        QTest::keyClick(view(0), Qt::Key_H);  // the list's own search takes it
        QTest::keyClick(view(0), Qt::Key_H, Qt::ControlModifier);
        QTest::keyClick(view(0), Qt::Key_H, Qt::AltModifier);
        harness::named<QStackedWidget>(*w_, "tabWidget")->setCurrentIndex(1);
        // On the other tab, and with Shift held, the key gives the fourth address, that of the
        // common phrase.
        QTest::keyClick(w_.get(), Qt::Key_H, Qt::ShiftModifier);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // With the switch off not one of the five presses may open an address.
        QCOMPARE(urls.urls, on ? (QStringList{history, history, history, common}) : QStringList());
    }

    // "超级邮件合并" is offered for a file record naming an existing workbook, with the
    // plug-in on; the entry opens the dialog on that workbook.
    void mail_merge_entry_data() {
        // The entry needs all of these together: a record of type file, a workbook ending in any
        // letter case, an existing file and the plug-in on. Each later row breaks one of them.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");  // relative to the test folder
        QTest::addColumn<bool>("plugin");
        QTest::addColumn<bool>("offered");
        QTest::newRow("workbook") << "file"
                                  << "名单.XLSX" << true << true;
        QTest::newRow("plug-in off") << "file"
                                     << "名单.XLSX" << false << false;
        QTest::newRow("missing workbook") << "file"
                                          << "gone.xlsx" << true << false;
        QTest::newRow("no workbook") << "file"
                                     << "notes.txt" << true << false;
        QTest::newRow("a text naming a workbook") << "text"
                                                  << "名单.XLSX" << true << false;
    }

    // Checks the offer first and, for the row that has it, the two ways to open the dialog:
    // through the entry and by a direct call.
    void mail_merge_entry() {
        QFETCH(QString, type);
        QFETCH(QString, path);
        QFETCH(bool, plugin);
        QFETCH(bool, offered);
        QTemporaryDir dir;
        // A single letter is no real workbook, so the offer can depend only on the name and the
        // existence of the file.
        QVERIFY(harness::write_file(dir.filePath("名单.XLSX"), "x"));
        QVERIFY(harness::write_file(dir.filePath("notes.txt"), "x"));
        const QString full = dir.filePath(path);
        make(plugin ? "{}" : "{\"plugins\": {\"super_mailmerge\": false}}");
        // The text record holds the same path as a string, so only its type differs from the first
        // row.
        add(type.toUtf8().constData(),
            type == "file" ? Json::array({full.toStdString()}) : Json(full.toStdString()));
        QVERIFY(loaded(0, 1));
        select(0, {0});
        std::unique_ptr<QMenu> menu(w_->actions()->build_right_menu(0));
        QVERIFY(menu);
        const QStringList entries = harness::menu_entries(menu.get());
        QCOMPARE(entries.contains("超级邮件合并"), offered);
        if (!offered)
            return;
        // The entry stands last in the menu, behind a separator of its own.
        QCOMPARE(entries.mid(entries.size() - 2), (QStringList{"-", "超级邮件合并"}));
        QString opened_on;
        // Waits for this dialog class alone; the text of its file field shows which workbook it
        // was opened on.
        harness::on_next_dialog<plugins::SuperMailMergeDialog>([&](QWidget* w) {
            auto* d = static_cast<plugins::SuperMailMergeDialog*>(w);
            opened_on = d->excel_le->text() + "|" + d->windowTitle();
        });
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("超级邮件合并"))
                a->trigger();
        QCOMPARE(opened_on, full + "|超级邮件合并");
        // Without a record given, the current record of the tab.
        opened_on.clear();
        harness::on_next_dialog<plugins::SuperMailMergeDialog>([&](QWidget* w) {
            opened_on = static_cast<plugins::SuperMailMergeDialog*>(w)->current_excel;
        });
        w_->actions()->super_mailmerge(0);
        QCOMPARE(opened_on, full);
    }

    // The menu entry searches the record it was opened on; a blank record starts nothing.
    void quick_search_from_the_menu() {
        // The template has no place for the search word, so the word is added as a parameter. As
        // the address already has a query, "&q=" is used.
        make(
            "{\"plugins\": {\"search_engine\": \"custom\", "
            "\"search_template\": \"https://mine.example/find?in=all\"}}");
        add("text", "   ");
        // The newer record is in row 0 and the blank one in row 1. Its two paths are joined with a
        // space and encoded, so "/tmp/a b" and "/tmp/c" give %2Ftmp%2Fa%20b%20%2Ftmp%2Fc.
        add("ff", Json::array({"/tmp/a b", "/tmp/c"}));
        QVERIFY(loaded(0, 2));
        select(0, {0});
        OpenedUrls urls;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open_url");
        std::unique_ptr<QMenu> menu(w_->actions()->build_right_menu(0));
        select(0, {1});  // the entry keeps the record the menu was built for
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("快速搜索"))
                a->trigger();
        // A direct call takes the current record, which is the blank one by now, and returns an
        // empty string because nothing was opened.
        QCOMPARE(w_->actions()->quick_search(0), QString());  // the blank one
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // Exactly one address: the one from the menu entry, none from the blank record.
        QCOMPARE(urls.urls,
                 QStringList{"https://mine.example/find?in=all&q=%2Ftmp%2Fa%20b%20%2Ftmp%2Fc"});
    }

    // A hand-made template that is no web address opens nothing.
    void quick_search_opens_web_addresses_only() {
        // Here the template does have a place for the word, so the kind of address is the only
        // reason to refuse it.
        make(
            "{\"plugins\": {\"search_engine\": \"custom\", \"search_template\": "
            "\"file:///tmp/{key}\"}}");
        add("text", "x");
        QVERIFY(loaded(0, 1));
        select(0, {0});
        OpenedUrls urls;
        // Registered for file addresses, so an attempt to open one would end up in urls instead of
        // on the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open_url");
        QCOMPARE(w_->actions()->quick_search(0), QString());
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QVERIFY(urls.urls.isEmpty());
    }
};

QTEST_MAIN(TestRecordActions)
#include "tst_record_actions.moc"
