// The mail-merge dialog driven through its slots and widgets, on a real workbook, with Word
// played by the fake platform backend.
#include <QtTest>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "platform/fake/fake.h"
#include "platform/office.h"
#include "plugins/excel_source.h"
#include "plugins/mail_merge_dialog.h"
#include "plugins/xls_reader.h"
#include "support/dialogs.h"
#include "support/files.h"
#include "support/workbooks.h"

using plugins::SuperMailMergeDialog;

namespace {

QStringList column(const QTableWidget* t, int c) {
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QStringLiteral("<none>"));
    return out;
}

}  // namespace

// Stands in for the system's file opener. Qt calls the URL handler by the slot's name, so this has
// to be a QObject with moc data, not a lambda.
class OpenedFiles : public QObject {
    Q_OBJECT
  public:
    QStringList paths;
  public slots:
    // The name and the single QUrl argument have to match the "open_url" given to setUrlHandler().
    // toLocalFile() undoes the URL encoding, so a path with blanks and Chinese characters compares
    // equal to the one the dialog was given.
    void open_url(const QUrl& url) { paths << url.toLocalFile(); }
};

// Qt Test runs the private slots in the order declared: initTestCase() once, then init() and
// cleanup() around each test and around each row of a test with data.
class TestMailMergeDialog : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // This path and the template's hold a blank and Chinese characters, so the tests also cover
    // such paths on their way through the dialog to Word.
    QString book_;
    QString letter_;
    // The header row of the first sheet, in sheet order. The table numbers a field by its place
    // here, counted from 1: "电话" is 2.
    const QStringList fields_{"姓名", "电话", "城市", "金额", "日期"};

    // The dialog on `path`, once its first readings have ended.
    std::unique_ptr<SuperMailMergeDialog> open(const QString& path) {
        auto d = std::make_unique<SuperMailMergeDialog>(nullptr, path);
        settle(d.get());
        return d;
    }
    // Waits for the readings asked for so far (workbooks are read off the GUI thread).
    static void settle(SuperMailMergeDialog* d) {
        // qWaitFor() keeps the event loop going, which lets a finished reading reach the dialog;
        // it returns as soon as reading() is false. A timeout is recorded as a failure, but
        // QVERIFY2 returns from settle() alone.
        QVERIFY2(QTest::qWaitFor([d] { return !d->reading(); }, 20000), "still reading");
    }

  private slots:
    // Qt Test runs none of the tests if this fails, so they can rely on both files being there.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        book_ = dir_.filePath(QStringLiteral("客户 名单.xlsx"));
        // In the first sheet row 1 is a title of one cell, row 2 the header and rows 3 to 5 the
        // data, with one phone number left empty. The second sheet has its header in row 2 as
        // well, over a single data row; the third has no rows. The counts in the tests follow from
        // these rows.
        QVERIFY(workbooks::write_sheets(book_,
                                        {{"名单",
                                          {{"2024 年客户"},
                                           {"姓名", "电话", "城市", "金额", "日期"},
                                           {"张三", "13800000000", "北京", "12.5", "2024-01-05"},
                                           {"李四", "13900000000", "上海", "40", "2024-02-01"},
                                           {"王五", "", "广州", "7", "2024-03-09"}}},
                                         {"备用", {{"备用表"}, {"姓名", "地址"}, {"赵六", "深圳"}}},
                                         {"空表", {}}}));
        letter_ = dir_.filePath(QStringLiteral("信函 模板.docx"));
        // Not a real document: with Word played by the fake, only the path is passed on.
        QVERIFY(harness::write_file(letter_, "docx"));
    }

    // COM is switched on after the reset, so that the reset cannot undo it; a test that needs it
    // absent switches it off for itself. Clearing the library override here matters because
    // nothing_read_names_what_is_missing() sets it and does not put it back.
    void init() {
        platform::fake::reset();
        platform::fake::state().com = true;
        plugins::set_excel_libs_override(std::nullopt);
    }

    // Runs after a failed test too. The dialogs are locals of the tests, so they are destroyed by
    // now and the COM depth must be back at 0, with no dialog wait left over for the next test.
    void cleanup() {
        QCOMPARE(harness::cancel_waits(), 0);
        QCOMPARE(platform::_mm_com_depth(), 0);
    }

    void opening_on_a_workbook_reads_its_fields() {
        // Blanks around the path are dropped: the path kept and the path shown both equal book_.
        auto d = open(QStringLiteral("  ") + book_ + QStringLiteral(" "));
        QCOMPARE(d->windowTitle(), QStringLiteral("超级邮件合并"));
        QCOMPARE(d->current_excel, book_);
        QCOMPARE(d->excel_le->text(), book_);
        QCOMPARE(d->sheet_cb->count(), 3);
        QCOMPARE(d->sheet_cb->currentText(), QStringLiteral("名单"));
        QCOMPARE(d->header_spin->value(), 2);  // the title row above is passed over
        QCOMPARE(d->_all_fields, fields_);
        QCOMPARE(column(d->table, 0), (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(column(d->table, 1), fields_);
        QCOMPARE(column(d->table, 2),
                 QStringList(QVector<QString>(5, QStringLiteral("未插入")).toList()));
        QCOMPARE(d->count_lb->text(), QStringLiteral("5 个字段"));
        // Five rows less the title and the header leave 3 data rows.
        QCOMPARE(d->info_lb->text(), QStringLiteral("数据行：3    字段：5"));
        QCOMPARE(d->status_lb->text(),
                 QStringLiteral("已读取字段：5 个。双击字段即可插入（真实邮件合并域）。"));
        QVERIFY(d->preview->isHidden());
        QVERIFY(d->only_unins_table_cb->isChecked());
        QVERIFY(!d->only_unins_cb->isChecked());
    }

    void opening_without_a_workbook() {
        // An empty path and a path to a file that does not exist lead to the same state.
        for (const QString& path : {QString(), dir_.filePath(QStringLiteral("missing.xlsx"))}) {
            auto d = open(path);
            QVERIFY(d->status_lb->text().startsWith(
                QStringLiteral("提示：先“打开/编辑模板”让 Word 启动并绑定数据源；")));
            QCOMPARE(d->table->rowCount(), 0);
            QCOMPARE(d->sheet_cb->count(), 0);
            // A dash means that nothing was read; a reading that found nothing shows 0 instead.
            QCOMPARE(d->info_lb->text(), QStringLiteral("数据行：-    字段：-"));
            QCOMPARE(d->count_lb->text(), QStringLiteral("0 个字段"));
            // Guessing the header and reloading the fields each refuse with a message of their
            // own, so the two texts below differ.
            d->_auto_header();
            settle(d.get());
            QCOMPARE(d->status_lb->text(), QStringLiteral("请先选择有效的 Excel 文件。"));
            d->_reload_fields();
            settle(d.get());
            QCOMPARE(d->status_lb->text(), QStringLiteral("未选择有效的 Excel 文件。"));
        }
    }

    void filter_keeps_place_numbers() {
        auto d = open(book_);
        // The search text is trimmed and matches anywhere in a name: " 话 " finds "电话". The number
        // shown stays 2, its place in the whole list, although it is now in row 0.
        d->search_le->setText(QStringLiteral(" 话 "));
        QCOMPARE(column(d->table, 0), QStringList{"2"});
        QCOMPARE(column(d->table, 1), QStringList{"电话"});
        QCOMPARE(d->count_lb->text(), QStringLiteral("1 个字段"));
        // Rows are those shown, not places in _all_fields: row 0 is "电话" here, not "姓名". A row
        // past the end gives an empty name.
        QCOMPARE(d->_get_field_by_row(0), QStringLiteral("电话"));
        QCOMPARE(d->_get_field_by_row(1), QString());
        d->search_le->clear();
        QCOMPARE(d->table->rowCount(), 5);
    }

    void double_click_inserts_a_field() {
        auto d = open(book_);
        d->show();
        // The cell has its place on screen only once the window is laid out and shown.
        // visualItemRect() counts in the viewport's coordinates, so the mouse events go to the
        // viewport, not to the table.
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        const QRect cell = d->table->visualItemRect(d->table->item(1, 1));
        // A double-click is a press and release, then the double-click event.
        QTest::mouseClick(d->table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(d->table->viewport(), Qt::LeftButton, {}, cell.center());
        // back() on an empty vector is undefined, so an empty list is turned into a text that
        // makes the comparison fail readably.
        QCOMPARE(QString::fromStdString(platform::fake::state().word_fields.empty()
                                            ? std::string("<none>")
                                            : platform::fake::state().word_fields.back()),
                 QStringLiteral("电话"));
        // Exactly one: the plain click before the double-click has inserted nothing.
        QCOMPARE(platform::fake::state().word_fields.size(), size_t(1));
        QCOMPARE(d->status_lb->text(), QStringLiteral("插入成功：电话"));
        QCOMPARE(d->table->item(1, 2)->text(), QStringLiteral("已插入"));
        QCOMPARE(d->table->item(1, 2)->foreground().color(), QColor(QStringLiteral("#2e7d32")));
        QCOMPARE(d->table->item(0, 2)->foreground().color(), QColor(QStringLiteral("#666")));

        // Showing only those not inserted: the field leaves the table, the numbers stay.
        d->only_unins_cb->setChecked(true);
        QCOMPARE(column(d->table, 0), (QStringList{"1", "3", "4", "5"}));
        // Row 0 of the filtered table is "姓名". Once inserted it no longer passes the filter, so
        // the numbers go from 1, 3, 4, 5 to 3, 4, 5 and the count follows the rows shown.
        d->_insert_by_row(0);
        QCOMPARE(column(d->table, 0), (QStringList{"3", "4", "5"}));
        QCOMPARE(d->count_lb->text(), QStringLiteral("3 个字段"));
        // No row 7 is shown, so the name is empty and nothing goes to Word: the list below still
        // holds just the two earlier fields.
        d->_insert_by_row(7);
        QCOMPARE(d->status_lb->text(), QStringLiteral("字段名为空。"));
        QCOMPARE(platform::fake::state().word_fields, (std::vector<std::string>{"电话", "姓名"}));
    }

    void selected_rows_stop_at_the_first_failure() {
        auto d = open(book_);
        auto& fake = platform::fake::state();
        d->_insert_selected();
        QCOMPARE(d->status_lb->text(), QStringLiteral("请先选中字段（可多选）。"));

        // The fake refuses this field, which is the second of the three selected rows in table
        // order.
        fake.word_failing = {"电话"};
        // In this mode each selectRow() adds to the rows already selected. They are picked as 2,
        // 0, 1 to show that insertion goes by row and not by the order of selection.
        d->table->setSelectionMode(QAbstractItemView::MultiSelection);
        d->table->selectRow(2);
        d->table->selectRow(0);
        d->table->selectRow(1);
        d->_insert_selected();
        // Row 0 went in, row 1 failed, and row 2 was not tried.
        QCOMPARE(fake.word_fields, std::vector<std::string>{"姓名"});
        // What went in before the failure stays marked as inserted, even though the table does not
        // show it yet.
        QVERIFY(d->_inserted.contains(QStringLiteral("姓名")));
        QCOMPARE(d->status_lb->text(), QString::fromStdString(fake.word_error));
        QCOMPARE(d->table->item(0, 2)->text(), QStringLiteral("未插入"));  // not re-rendered

        fake.word_failing.clear();
        // The selection still holds, so all three rows are sent again. "姓名" is inserted a second
        // time: picking rows does not skip fields already inserted.
        d->_insert_selected();
        QCOMPARE(fake.word_fields, (std::vector<std::string>{"姓名", "姓名", "电话", "城市"}));
        QCOMPARE(d->status_lb->text(), QStringLiteral("已插入 3 个字段。"));
        QCOMPARE(column(d->table, 2).count(QStringLiteral("已插入")), 3);
    }

    void table_of_fields() {
        auto d = open(book_);
        auto& fake = platform::fake::state();
        // One field goes in first, so the table of fields, which by default takes only those not
        // inserted, is left with four.
        d->_insert_by_row(0);
        d->_insert_table();
        QCOMPARE(fake.word_tables.size(), size_t(1));
        QCOMPARE(fake.word_tables[0], (std::vector<std::string>{"电话", "城市", "金额", "日期"}));
        QCOMPARE(d->status_lb->text(), QStringLiteral("已插入字段表格（4列）。"));
        // Fields placed through the table count as inserted too: one before and four now make all
        // five.
        QCOMPARE(column(d->table, 2),
                 QStringList(QVector<QString>(5, QStringLiteral("已插入")).toList()));

        // With nothing left to insert, Word is not asked for an empty table; the number of tables
        // stays 1.
        d->_insert_table();
        QCOMPARE(d->status_lb->text(), QStringLiteral("全部字段都已插入，无需再插表格。"));
        QCOMPARE(fake.word_tables.size(), size_t(1));
        // Unticked, the box lets fields in again that were already inserted, so all five make up
        // the second table.
        d->only_unins_table_cb->setChecked(false);
        d->search_le->setText(QStringLiteral("姓"));  // the filter does not narrow the table
        d->_insert_table();
        QCOMPARE(fake.word_tables.size(), size_t(2));
        QCOMPARE(fake.word_tables[1].size(), size_t(5));

        // A failure in Word is shown with the text Word gave, after a prefix that names the
        // action.
        fake.word_document = false;
        d->_insert_table();
        QCOMPARE(d->status_lb->text(), QStringLiteral("插入表格失败：Word 没有打开的文档"));
    }

    void sheet_change_keeps_what_was_inserted() {
        auto d = open(book_);
        // Insertions are kept by field name and not by sheet. "姓名" occurs in both sheets, so it
        // still shows as inserted after the change, while "地址" does not.
        d->_insert_by_row(0);
        d->sheet_cb->setCurrentText(QStringLiteral("备用"));
        settle(d.get());
        QCOMPARE(d->_all_fields, (QStringList{"姓名", "地址"}));
        QCOMPARE(column(d->table, 2), (QStringList{"已插入", "未插入"}));
        QCOMPARE(d->info_lb->text(), QStringLiteral("数据行：1    字段：2"));  // header row still 2

        // A sheet without any filled row: nothing to guess.
        d->sheet_cb->setCurrentText(QStringLiteral("空表"));
        // Called without waiting for the reading that the sheet change started; settle() then
        // waits for both.
        d->_auto_header();
        settle(d.get());
        QCOMPARE(d->status_lb->text(), QStringLiteral("未能自动识别表头，请手动调整“表头行”。"));
        // When no header can be guessed the row goes back to 1, so the next sheet is first read
        // with header row 1.
        QCOMPARE(d->header_spin->value(), 1);
        d->sheet_cb->setCurrentText(QStringLiteral("备用"));
        d->_auto_header();
        settle(d.get());
        // The guess passes over the one-cell title in row 1 and settles on row 2, with its two
        // names.
        QCOMPARE(d->header_spin->value(), 2);
        QCOMPARE(d->status_lb->text(), QStringLiteral("已自动识别表头行：2（字段 2 个）"));
        QCOMPARE(d->_all_fields, (QStringList{"姓名", "地址"}));
        // The info line tells of the last reading (header row 1) until the next one.
        QCOMPARE(d->info_lb->text(), QStringLiteral("数据行：2    字段：1"));
    }

    // A workbook that gives no field names what the program lacks for reading its kind of
    // file, else blames the file. Excel through COM is named only where the program has no
    // reader of its own for that kind; the .xls reader is named with where it was looked for.
    void nothing_read_names_what_is_missing_data() {
        // The columns have to match the values streamed in each row, in order and type, and the
        // names fetched by the test.
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<bool>("com");
        QTest::addColumn<bool>("readers");
        QTest::addColumn<QString>("helper");  // "": the real one; else a file to stand in its place
        QTest::addColumn<QString>("status");  // $D: the folder the helper is looked for in
        const QString libzip = QStringLiteral(
            "缺少 .xlsx 读取组件 libzip（读取 .xlsx/.xlsm 文件推荐）："
            "安装 libzip 后重新构建（Debian：apt install libzip-dev；vcpkg：vcpkg install "
            "libzip）");
        const QString no_com =
            QStringLiteral("缺少 COM 自动化组件（测试）（插入邮件合并域和读取回退都需要它）");
        // The text for when nothing is missing: the header row or the file is to blame.
        const QString file =
            QStringLiteral("未读取到字段。请确认表头行号正确、文件未加密/未占用。");
        QTest::newRow("xlsx, everything there") << "xlsx" << true << true << "" << file;
        // A missing COM is not mentioned here, as the program's own reader has done the work.
        QTest::newRow("xlsx, no COM: the program reads it")
            << "xlsx" << false << true << "" << file;
        QTest::newRow("xlsx, no reader") << "xlsx" << true << false << ""
                                         << "未读取到字段。" + libzip;
        // Both ways of reading are gone, so both are named: the reader first, then COM, joined by
        // a full-width semicolon.
        QTest::newRow("xlsx, no reader, no COM") << "xlsx" << false << false << ""
                                                 << "未读取到字段。" + libzip + "；" + no_com;
        QTest::newRow("xls, everything there") << "xls" << false << true << "" << file;
        QTest::newRow("xls, no reader")
            << "xls" << true << false << ""
            << "未读取到字段。缺少 .xls 读取组件 FreeXL（读取 .xls 文件推荐）：安装 FreeXL "
               "后重新构建"
               "（Debian：apt install libfreexl-dev；vcpkg：vcpkg install freexl）";
        // "none" leaves the folder without a helper. The message names both places searched: the
        // folder itself and libexec/lyclip beside it.
        QTest::newRow("xls, no helper")
            << "xls" << false << true << "none"
            << "未读取到字段。缺少 .xls 读取程序 lyclip-xls（读取 .xls 文件需要它）：在 "
               "$D/bin/lyclip-xls 和 "
               "$D/libexec/lyclip/lyclip-xls 都没有找到它，请重新安装本程序";
        // A helper that is found but cannot be started gets another message than one that is not
        // found; the garbage file below ends in the same text.
        QTest::newRow("xls, helper not executable")
            << "xls" << false << true << "not executable"
            << "未读取到字段。无法运行 .xls 读取程序 $D/bin/lyclip-xls（读取 .xls "
               "文件需要它）：它无法启动，"
               "请检查它的执行权限或重新安装本程序";
        QTest::newRow("xls, helper that does not run")
            << "xls" << false << true << "garbage"
            << "未读取到字段。无法运行 .xls 读取程序 $D/bin/lyclip-xls（读取 .xls "
               "文件需要它）：它无法启动，"
               "请检查它的执行权限或重新安装本程序";
        // This one does start, but ends at once with exit code 127, so the message says that it
        // did not end normally.
        QTest::newRow("xls, helper that fails at once (a library missing)")
            << "xls" << false << true << "failing"
            << "未读取到字段。无法运行 .xls 读取程序 $D/bin/lyclip-xls（读取 .xls "
               "文件需要它）：它没有正常结束，"
               "请检查它的执行权限或重新安装本程序";
    }

    void nothing_read_names_what_is_missing() {
        QFETCH(QString, workbook);
        QFETCH(bool, com);
        QFETCH(bool, readers);
        QFETCH(QString, helper);
        QFETCH(QString, status);
        QTemporaryDir program;
        QVERIFY(program.isValid() && QDir(program.path()).mkpath(QStringLiteral("bin")));
        const QString bin = program.filePath(QStringLiteral("bin"));
        // An empty value leaves the lookup alone, so the real helper is used. Any other value
        // points the lookup at the temporary folder, "none" with nothing in it.
        if (!helper.isEmpty()) {
            const QString stand_in = bin + QStringLiteral("/lyclip-xls");
            if (helper == QLatin1String("not executable"))
                QVERIFY(harness::write_file(stand_in, "#!/bin/sh\nexit 2\n"));
            if (helper == QLatin1String("failing"))
                QVERIFY(harness::write_file(stand_in, "#!/bin/sh\nexit 127\n"));
            if (helper == QLatin1String("garbage"))  // executable, but no program at all
                QVERIFY(harness::write_file(stand_in, "\x01\x02 not a program\n"));
            // Only these two get the right to execute. The "not executable" script is left as
            // written, which is what its row is about.
            if (helper == QLatin1String("failing") || helper == QLatin1String("garbage"))
                QVERIFY(QFile::setPermissions(stand_in,
                                              QFile::permissions(stand_in) | QFile::ExeOwner));
            plugins::set_xls_helper_dir_override(bin);
        }
        // A failing check returns from the middle of the test. The guard clears the helper folder
        // even then, which init() does not do for the next row.
        const auto restore =
            qScopeGuard([] { plugins::set_xls_helper_dir_override(std::nullopt); });
        platform::fake::state().com = com;
        auto d =
            open(workbook == QLatin1String("xls") ? QString::fromUtf8(LYCLIP_FIXTURES "/名单.xls")
                                                  : book_);
        // Taken away only after the dialog has opened, so the first reading still had its readers
        // and just the next one goes without.
        if (!readers)
            plugins::set_excel_libs_override(plugins::ExcelLibs{false, false});
        // Row 40 holds no names, so even a complete set of readers finds no field. Changing the
        // value starts the new reading.
        d->header_spin->setValue(40);  // below the sheet's end
        settle(d.get());
        QCOMPARE(d->status_lb->text(),
                 status.replace(QStringLiteral("$D"), QDir::cleanPath(program.path())));
        QCOMPARE(d->table->rowCount(), 0);
        QCOMPARE(d->info_lb->text(), QStringLiteral("数据行：0    字段：0"));
    }

    void inserting_without_com() {
        auto d = open(book_);
        // Switched off after the workbook was read, so the fields are there and only the insertion
        // fails.
        platform::fake::state().com = false;
        d->_insert_by_row(0);
        // COM's own text is shown as it is, for a field and for a table alike, without the prefix
        // a Word failure gets. A failed insertion marks nothing as inserted.
        QCOMPARE(d->status_lb->text(), QStringLiteral("缺少 COM 自动化组件（测试）"));
        QVERIFY(d->_inserted.isEmpty());
        d->_insert_table();
        QCOMPARE(d->status_lb->text(), QStringLiteral("缺少 COM 自动化组件（测试）"));
    }

    void opening_the_template() {
        auto d = open(book_);
        auto& fake = platform::fake::state();
        // The template is checked before the data source, so with a workbook set but no template
        // the message is about the template.
        d->_edit_template();
        QCOMPARE(d->status_lb->text(), QStringLiteral("请先选择有效的 Word 模板。"));
        d->word_le->setText(letter_);
        d->excel_le->setText(dir_.filePath(QStringLiteral("gone.xlsx")));
        d->_edit_template();
        QCOMPARE(d->status_lb->text(), QStringLiteral("请先选择有效的 Excel 数据源。"));
        // The template's path is taken over although the data source was then refused; Word was
        // not asked to open anything.
        QCOMPARE(d->current_word, letter_);
        QVERIFY(fake.word_templates.empty());

        d->excel_le->setText(book_);
        d->_edit_template();
        settle(d.get());
        QCOMPARE(fake.word_templates.size(), size_t(1));
        // Word is given native separators, which on Windows are backslashes, so the expected paths
        // are converted as well.
        QCOMPARE(QString::fromStdString(fake.word_templates[0].first),
                 QDir::toNativeSeparators(letter_));
        QCOMPARE(QString::fromStdString(fake.word_templates[0].second),
                 QDir::toNativeSeparators(book_));
        QCOMPARE(d->status_lb->text(),
                 QStringLiteral(
                     "模板已打开。把光标放到 Word 插入位置后：双击字段 / 点“插入选中字段”。"));

        // Without COM the system's default program opens the template.
        fake.com = false;
        OpenedFiles opened;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open_url");
        d->_edit_template();
        settle(d.get());
        // Taken off before the comparisons: a failing one returns at once, and Qt would keep
        // pointing at an object that is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(opened.paths, QStringList{letter_});
        QCOMPARE(d->status_lb->text(),
                 QStringLiteral(
                     "模板已打开。把光标放到 Word 插入位置后：双击字段 / 点“插入选中字段”。"));
        // No program for it (the offscreen platform has none).
        d->_edit_template();
        QCOMPARE(d->status_lb->text(),
                 QStringLiteral("无法打开 Word 模板：系统没有能打开此文件的程序"));
    }

    void preview_of_the_data() {
        auto d = open(book_);
        // The preview has no columns until it is opened; the click makes it visible and fills it.
        QCOMPARE(d->preview->columnCount(), 0);
        d->preview_toggle->click();
        settle(d.get());
        QVERIFY(!d->preview->isHidden());
        QCOMPARE(d->preview->columnCount(), 5);
        // The columns are headed C1 to C5, not with the field names.
        QCOMPARE(d->preview->horizontalHeaderItem(0)->text(), QStringLiteral("C1"));
        QCOMPARE(d->preview->horizontalHeaderItem(4)->text(), QStringLiteral("C5"));
        QCOMPARE(column(d->preview, 0), (QStringList{"张三", "李四", "王五"}));
        QCOMPARE(column(d->preview, 1), (QStringList{"13800000000", "13900000000", ""}));
        QCOMPARE(column(d->preview, 3), (QStringList{"12.5", "40", "7"}));
        // Rows without a header: as wide as the longest row.
        d->_fill_preview({}, {{"a"}, {"b", "c", "d"}});
        QCOMPARE(d->preview->columnCount(), 3);
        // The first row has one cell where the longest has three; the rest is filled up with empty
        // items.
        QCOMPARE(d->preview->item(0, 2)->text(), QString());
        d->preview_toggle->click();
        QVERIFY(d->preview->isHidden());
        d->_fill_preview(fields_, {{"x"}});  // hidden: left as it was
        // Still the three columns of the fill before, not the five of fields_.
        QCOMPARE(d->preview->columnCount(), 3);
    }

    void copying_the_fields() {
        auto d = open(book_);
        d->search_le->setText(QStringLiteral("城"));
        d->_copy_fields();
        // All five names are copied, one to a line, although the filter shows a single one.
        QCOMPARE(QGuiApplication::clipboard()->text(), fields_.join(QLatin1Char('\n')));
        QCOMPARE(d->status_lb->text(), QStringLiteral("已复制字段列表（5 个）。"));
        // A second dialog without a workbook: copying and inserting a table both stop with the
        // same message.
        auto empty = open(QString());
        empty->_copy_fields();
        QCOMPARE(empty->status_lb->text(), QStringLiteral("字段列表为空。"));
        empty->_insert_table();
        QCOMPARE(empty->status_lb->text(), QStringLiteral("字段列表为空。"));
    }

    void choosing_a_workbook() {
        auto d = open(QString());
        QString title, filter;
        // Set up before _choose_excel(), since the handler has to be waiting when the file dialog
        // appears.
        harness::on_next_dialog<QFileDialog>([&](QWidget* w) {
            auto* fd = static_cast<QFileDialog*>(w);
            title = fd->windowTitle();
            filter = fd->nameFilters().join(QLatin1Char(';'));
            // The whole path typed in: it does not depend on the folder view having loaded.
            auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(book_);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the cast still runs the file dialog's version, which checks the typed name.
            static_cast<QDialog*>(fd)->accept();
        });
        d->_choose_excel();
        settle(d.get());
        QCOMPARE(title, QStringLiteral("选择 Excel 数据源"));
        QCOMPARE(filter, QStringLiteral("Excel Files (*.xls *.xlsx *.xlsm)"));
        // A chosen workbook goes through the same steps as one given on opening, with the header
        // row guessed as 2.
        QCOMPARE(d->current_excel, book_);
        QCOMPARE(d->header_spin->value(), 2);
        QCOMPARE(d->_all_fields, fields_);

        // Cancelled: nothing changes.
        harness::on_next_dialog<QFileDialog>(
            [](QWidget* w) { static_cast<QFileDialog*>(w)->reject(); });
        d->_choose_word();
        QCOMPARE(d->word_le->text(), QString());
        QCOMPARE(d->current_word, QString());
    }

    // The dialog fits a 1280 x 800 work area with room for its frame, its preview open
    // included: what does not fit then scrolls instead of running off the screen.
    void fits_a_small_screen() {
        auto d = open(book_);
        d->preview_toggle->setChecked(true);
        settle(d.get());
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        // The smallest size the window can take is the larger of the hint and the set minimum, for
        // width and height separately. It has to stay within 1240 x 740.
        const QSize least = d->minimumSizeHint().expandedTo(d->minimumSize());
        QVERIFY2(least.width() <= 1280 - 40 && least.height() <= 800 - 60,
                 qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));
        // Nothing of the data source and the actions is cut off at the side: only up and
        // down do they scroll.
        auto* side = d->findChild<QScrollArea*>(QStringLiteral("mmSide"));
        QVERIFY(side && side->widget());
        d->resize(least);
        // A shown window may get its new size only after events are handled, so the size is polled
        // instead of compared at once.
        QTRY_COMPARE(d->size(), least);
        // The viewport is at least as wide as the content needs, so nothing is hidden sideways.
        // For the height only the content itself is checked, not squeezed below its minimum; the
        // viewport may be lower and scroll.
        QVERIFY(side->viewport()->width() >= side->widget()->minimumSizeHint().width());
        QVERIFY(side->widget()->height() >= side->widget()->minimumSizeHint().height());
    }

    // A workbook that takes long to read is read off the GUI thread: the dialog goes on
    // answering meanwhile, shows that it reads, and its button cancels the reading; the
    // readings waiting behind it are dropped. Closing the dialog during a reading stops it.
    void slow_workbook_reads_off_the_gui_thread() {
        const QString slow = dir_.filePath(QStringLiteral("slow.xlsx"));
        QVERIFY(workbooks::write_slow(slow));
        // The first round cancels with the button, the second closes the dialog during the
        // reading.
        for (const bool close : {false, true}) {
            // Made directly and not with open(), which would wait until the reading has ended.
            auto d = std::make_unique<SuperMailMergeDialog>(nullptr, slow);
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.get()));
            // The GUI thread's longest stretch without handling its events, while reading.
            QElapsedTimer clock;
            clock.start();
            qint64 last = 0, longest = 0;
            QTimer tick;
            // Each tick measures the time since the one before. Ticks at 10, 20 and 320 ms would
            // give a longest gap of 300, the time the GUI thread was held.
            connect(&tick, &QTimer::timeout, [&] {
                longest = std::max(longest, clock.elapsed() - last);
                last = clock.elapsed();
            });
            tick.start(10);
            // This waiting also runs the event loop that the ticks need; without it no gap would
            // be measured.
            QTRY_VERIFY_WITH_TIMEOUT(d->btn_cancel_read->isVisible(), 5000);
            QVERIFY(d->reading());
            QVERIFY(d->reading_lb->isVisible());
            QVERIFY2(longest < 500,
                     qPrintable(QStringLiteral("GUI thread held %1 ms").arg(longest)));
            if (close) {
                d->close();
                // True right after close(), with no waiting in between: the dialog has given the
                // reading up by then.
                QVERIFY(!d->reading());
                d.reset();  // waits for the reading thread, which stops at once
                continue;
            }
            d->header_spin->setValue(3);  // queued behind the reading, dropped by the cancel
            QTest::mouseClick(d->btn_cancel_read, Qt::LeftButton);
            // The cancel takes effect within the click itself, so nothing is waited for here.
            QVERIFY(!d->reading());
            QCOMPARE(d->status_lb->text(), QStringLiteral("已取消读取工作簿。"));
            QVERIFY(d->btn_cancel_read->isHidden());
            QVERIFY(d->reading_lb->isHidden());
            // The queued reading with header row 3 would have started now; the list stays empty
            // because it was dropped.
            QCOMPARE(d->_all_fields, QStringList());
            // A result of the cancelled reading that comes later changes nothing.
            QTest::qWait(100);
            QCOMPARE(d->status_lb->text(), QStringLiteral("已取消读取工作簿。"));
        }
    }

    // A workbook that inflates past what any real one holds says so, rather than blaming a
    // missing component or the header row, and is not read again for every later step.
    void oversized_workbook_says_so() {
        const QString bomb = dir_.filePath(QStringLiteral("bomb.xlsx"));
        // Repeated 64 * 1024 times this makes a single cell of 64 MiB.
        const QByteArray kib(1024, 'A');
        QVERIFY(workbooks::write_minimal(
            bomb, {"<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                   "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>",
                   kib, 64 * 1024, "</t></is></c></row></sheetData></worksheet>"}));
        // The outcome is the same with COM there and without it.
        for (const bool com : {true, false}) {
            platform::fake::state().com = com;
            auto d = open(bomb);
            const QString too_large = QStringLiteral(
                "工作簿过大，无法读取：其中的内容超出了任何正常工作簿的大小（文件可能已损坏或被"
                "故意构造），已停止读取。请在 Excel 中打开并另存为新文件后再试。");
            QCOMPARE(d->status_lb->text(), QStringLiteral("未读取到字段。") + too_large);
            QCOMPARE(d->sheet_cb->count(), 1);  // the sheets' names are read
            QCOMPARE(d->info_lb->text(), QStringLiteral("数据行：0    字段：0"));
            // Excel is not used as a way round the limit: it was asked for no rows, even with COM
            // there.
            QCOMPARE(platform::fake::state().excel_row_reads, 0);
            d->_auto_header(false);
            settle(d.get());
            // The header guess gives the same reason, without the prefix about fields that a
            // reading puts before it.
            QCOMPARE(d->status_lb->text(), too_large);
        }
    }

    void every_way_of_closing_cleans_up() {
        // The rounds close the window, press Escape and accept; all three have to end in the same
        // clean-up.
        for (int how = 0; how < 3; ++how) {
            auto d = open(book_);
            d->_insert_by_row(0);
            d->show();
            if (how == 0)
                d->close();
            else if (how == 1)
                QTest::keyClick(d.get(), Qt::Key_Escape);
            else
                d->accept();
            // The dialog object still exists here, so the emptied lists and table come from the
            // closing, not from its destruction.
            QVERIFY(d->_all_fields.isEmpty());
            QVERIFY(d->_inserted.isEmpty());
            QCOMPARE(d->table->rowCount(), 0);
            QVERIFY(!d->isVisible());
        }
        // A counted COM initialisation left on the thread is released once.
        platform::_mm_com_init();
        auto d = open(QString());
        // This dialog was never shown, yet rejecting it brings the depth from 1 back to 0.
        d->reject();
        QCOMPARE(platform::_mm_com_depth(), 0);
    }
};

// Supplies main() with an application object for the widgets. The .moc file included below is
// needed because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestMailMergeDialog)
#include "tst_mail_merge_dialog.moc"
