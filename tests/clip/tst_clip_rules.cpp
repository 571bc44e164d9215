// The capture rules that need no clipboard: spreadsheet detection, the repeat digest,
// image file names, URL paths, the image-deletion boundary and the debounce setting.
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <ctime>

#include "clip/clip_rules.h"
#include "clip/clipboard_capture.h"
#include "clip/history_writer.h"
#include "clip/paste_back.h"
#include "clip/record_files.h"
#include "clip/selection_copy.h"
#include "store/history_store.h"
#include "support/files.h"
#include "support/records.h"
#include "support/small_disk.h"

using store::Json;

// Qt Test runs the private slots in declaration order and calls a slot once per row when a slot of
// the same name ending in _data fills a table for it. The table-driven tests mostly check pure
// rules on names, paths and text; the others work on real files or a real history store inside
// temporary folders, so a run leaves the user's own data alone. No members are shared: each test
// builds what it needs from locals, and QFETCH reads a row's columns back by name and type.
class TestClipRules : public QObject {
    Q_OBJECT

  private slots:
    // Most rows let just one of the three inputs carry the spreadsheet sign and keep the others
    // plain, so a wrong result points at the rule that broke.
    void excel_like_data() {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("plain text") << QStringList{"text/plain"} << ""
                                    << "hello" << false;
        // The text "1" has no tab and the html is empty, so only the Biff12 name inside the format
        // string can make this true.
        QTest::newRow("windows biff name")
            << QStringList{"application/x-qt-windows-mime;value=\"Biff12\"", "text/plain"} << ""
            << "1" << true;
        QTest::newRow("xml spreadsheet") << QStringList{"XML Spreadsheet"} << ""
                                         << "" << true;
        QTest::newRow("office html")
            << QStringList{"text/html"} << "<td style='mso-number-format:General'>1</td>"
            << "" << true;
        QTest::newRow("wps html") << QStringList{"text/html"} << "<meta content=WPS>"
                                  << "" << true;
        QTest::newRow("plain html") << QStringList{"text/html"} << "<b>x</b>"
                                    << "x" << false;
        // Plain text counts as cells only with both a tab and a line break. The two false rows
        // further down each drop one half: "a\tb" has no second line, "a\nb" has no second column.
        QTest::newRow("tab and line feed") << QStringList{"text/plain"} << ""
                                           << "a\tb\nc\td" << true;
        // A lone carriage return has to count as a line break too.
        QTest::newRow("tab and carriage return") << QStringList{"text/plain"} << ""
                                                 << "a\tb\rc" << true;
        QTest::newRow("tab on one line") << QStringList{"text/plain"} << ""
                                         << "a\tb" << false;
        QTest::newRow("lines without tab") << QStringList{"text/plain"} << ""
                                           << "a\nb" << false;
        // LibreOffice Calc on X11: its targets become spreadsheet names.
        QTest::newRow("libreoffice tsvc")
            << clip::with_spreadsheet_names({"image/png", "application/x-libreoffice-tsvc",
                                             "text/html", "text/plain;charset=utf-8"})
            << "<table><tr><td>1</td></tr></table>"
            << "1" << true;
        // Here the format carries a parameter after the semicolon, so the type must be recognised
        // without the whole string being equal to it.
        QTest::newRow("libreoffice sylk")
            << clip::with_spreadsheet_names(
                   {"application/x-openoffice-sylk;windows_formatname=\"Sylk\""})
            << ""
            << "1" << true;
        // This descriptor type is used by both spreadsheets and text documents, so the type alone
        // cannot decide. This row names a spreadsheet in its typename and must give true; the next
        // has the same type with a text document and must give false.
        QTest::newRow("spreadsheet descriptor")
            << clip::with_spreadsheet_names(
                   {"application/x-openoffice-objectdescriptor-xml;windows_formatname=\"Star "
                    "Object Descriptor (XML)\";classname=\"47BBB4CB-CE4C-4E80-A591-42D9AE74950F\";"
                    "typename=\"calc8 (LibreOffice Spreadsheet)\";viewaspect=\"1\""})
            << ""
            << "" << true;
        QTest::newRow("writer descriptor")
            << clip::with_spreadsheet_names(
                   {"application/x-openoffice-objectdescriptor-xml;windows_formatname=\"Star "
                    "Object Descriptor (XML)\";typename=\"writer8 (LibreOffice Text Document)\""})
            << ""
            << "x" << false;
    }

    void excel_like() {
        QFETCH(QStringList, formats);
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(clip::_is_excel_like_clipboard(formats, html, text), expected);
    }

    // The json column is parsed into the record's value; source holds the exact bytes whose MD5
    // the digest must equal.
    void digest_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("text") << R"("hello")" << QByteArray("hello");
        QTest::newRow("non-ascii") << R"("中文")" << QByteArray("中文");
        // A list with one path hashes like the bare path, with no separator or brackets added, so
        // both forms of the same capture get one digest.
        QTest::newRow("one path as list") << R"(["/tmp/a"])" << QByteArray("/tmp/a");
        // The length is given because the literal contains a NUL: 2 bytes for "/a", 1 for the NUL
        // and 2 for "/b" make 5. Without it QByteArray would stop at the NUL and hold just "/a".
        QTest::newRow("paths joined by NUL") << R"(["/a","/b"])" << QByteArray("/a\0/b", 5);
        QTest::newRow("number") << "12" << QByteArray("12");
    }

    void digest() {
        QFETCH(QString, json);
        QFETCH(QByteArray, source);
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(source, QCryptographicHash::Md5).toHex());
        QCOMPARE(clip::compute_data_hash(Json::parse(json.toStdString())), expected);
        // MD5 gives 16 bytes, written as two hex digits each.
        QCOMPARE(expected.size(), 32);
    }

    void image_file_name() {
        std::tm tm{};
        // tm_year counts from 1900 and tm_mon from 0, so the month value 2 below is March and must
        // appear as 03 in the name.
        tm.tm_year = 2026 - 1900;
        tm.tm_mon = 2;
        tm.tm_mday = 4;
        tm.tm_hour = 5;
        tm.tm_min = 6;
        tm.tm_sec = 7;
        // A negative value lets mktime work out whether daylight saving applies on that date; a
        // fixed 0 or 1 could move the hour in some time zones.
        tm.tm_isdst = -1;
        // mktime reads the fields as local time, so the name is expected in local time as well.
        // The 4321 microseconds must be padded to six digits, giving 004321.
        const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
                          std::chrono::microseconds(4321);
        QCOMPARE(clip::image_file_name(when),
                 QStringLiteral("./img/2026-03-04-05-06-07-004321.png"));
    }

    void new_image_name_never_reuses_a_file() {
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        // The names are relative ("./img/..."), so the working directory decides where they point.
        // It belongs to the whole process, which is why the old one is kept and put back before
        // the temporary folder is removed.
        QDir::setCurrent(dir.path());
        QDir().mkpath(QStringLiteral("img"));
        QStringList names;
        for (int i = 0; i < 50; ++i) {
            const QString n = clip::new_image_file_name();
            QVERIFY(!QFile::exists(n));
            QFile f(n);
            // Opening for writing creates the file, so the following calls meet a name that is
            // really taken, even when they come within the same instant.
            QVERIFY(f.open(QIODevice::WriteOnly));
            names << n;
        }
        QDir::setCurrent(old);
        // A set drops duplicates, so 50 entries left from 50 names means that no name came twice.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 50);
    }

    void url_paths_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("path");
        // A local file loses its scheme and has its escapes decoded, so %20 becomes a space; the
        // web link below must come through whole.
        QTest::newRow("local file") << QUrl("file:///home/u/a%20b.txt") << "/home/u/a b.txt";
        QTest::newRow("web link") << QUrl("https://example.com/x") << "https://example.com/x";
    }

    void url_paths() {
        QFETCH(QUrl, url);
        QFETCH(QString, path);
        QCOMPARE(clip::url_to_path(url), path);
    }

    // APP stands for the application folder, which the test fills in. Rows starting with "./" are
    // relative to that same folder.
    void img_folder_boundary_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("capture") << "./img/2026-01-01-00-00-00-000000.png" << true;
        QTest::newRow("common copy") << "./img/common/x.png" << true;
        QTest::newRow("absolute inside") << "APP/img/x.png" << true;
        QTest::newRow("img folder itself") << "./img" << false;
        // "./img2" begins with the same characters as "./img", so comparing plain string prefixes
        // would wrongly accept it; the match must end at a folder separator.
        QTest::newRow("sibling prefix") << "./img2/x.png" << false;
        // Cleaned up, this path is data/clipboard.db beside img. The ".." must be resolved before
        // comparing, or the database would count as a deletable picture.
        QTest::newRow("climbing out") << "./img/../data/clipboard.db" << false;
        QTest::newRow("elsewhere") << "/tmp/x.png" << false;
        QTest::newRow("empty") << "" << false;
    }

    void img_folder_boundary() {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        const QString app = QStringLiteral("/opt/lyclip");
        // QFETCH made path a local copy, so replacing the marker does not alter the table row.
        path.replace(QStringLiteral("APP"), app);
        QCOMPARE(clip::is_inside_img_folder(path, app), inside);
    }

    void pruned_images_are_deleted_inside_img_only() {
        QTemporaryDir app;
        QTemporaryDir outside;
        QDir(app.path()).mkpath(QStringLiteral("img"));
        const QString inside_png = app.filePath(QStringLiteral("img/a.png"));
        const QString outside_png = outside.filePath(QStringLiteral("b.png"));
        for (const QString& p : {inside_png, outside_png}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The records cover data as a single string, as a list, under a type other than image, and
        // as an empty list, which offers no path to delete.
        std::vector<store::HistoryItem> removed(4);
        removed[0].type = "image";
        removed[0].data = "./img/a.png";
        removed[1].type = "image";
        // The file exists and the type is image, so only the folder boundary keeps it from being
        // deleted.
        removed[1].data = Json::array({outside_png.toStdString()});
        removed[2].type = "text";  // not an image: its data is never taken as a path
        removed[2].data = "./img/a.png";
        removed[3].type = "image";
        removed[3].data = Json::array();
        // The result counts files deleted, not records looked at: four go in and only img/a.png is
        // removed.
        QCOMPARE(clip::delete_pruned_images(removed, app.path()), 1);
        QVERIFY(!QFile::exists(inside_png));
        QVERIFY(QFile::exists(outside_png));
    }

    // The writer stores a capture and prunes its tab; while held it keeps captures back and
    // stores them, in the order they came, when released (the sync's database that stays).
    void writer_holds_captures_until_released() {
        QTemporaryDir app;
        store::HistoryStore db(app.filePath(QStringLiteral("clipboard.db")).toStdString());
        // The last argument is the number of items a tab may keep; 3 is small enough for the
        // captures below to exceed it.
        clip::HistoryWriter writer(&db, app.path(), 3);
        const clip::WriteOutcome first = writer.write(harness::text_record("一"), 0);
        QVERIFY(first.stored);
        // The record handed back must carry the id the store gave it, so a caller can use it
        // without reading it again.
        QCOMPARE(first.record.id, first.id);
        QCOMPARE(db.count_items(0), 1LL);

        writer.hold();
        QVERIFY(writer.holding());
        for (const char* text : {"二", "三", "四"})
            QVERIFY(!writer.write(harness::text_record(text), 0).stored);
        // A capture for another tab is held in the same way, and must still reach tab 1 on
        // release.
        QVERIFY(!writer.write(harness::text_record("常用"), 1).stored);
        QCOMPARE(db.count_items(0), 1LL);
        QCOMPARE(db.count_items(1), 0LL);

        // Three held captures for tab 0 and one for tab 1 make 4.
        QCOMPARE(writer.release(), 4);
        QVERIFY(!writer.holding());
        QStringList texts;
        for (const store::HistoryItem& item : db.get_items_page(0))
            texts << QString::fromStdString(item.data.get<std::string>());
        // Tab 0 received four texts in all, so with a limit of 3 the oldest, stored before the
        // hold, is the one pruned.
        QCOMPARE(texts, (QStringList{"四", "三", "二"}));  // newest first, pruned to 3
        QCOMPARE(db.count_items(1), 1LL);
        // The first release emptied the queue, so a second one stores nothing and cannot duplicate
        // captures.
        QCOMPARE(writer.release(), 0);

        // A writer without a store must refuse the capture instead of using the null pointer.
        clip::HistoryWriter none(nullptr, app.path(), 3);
        QVERIFY(!none.write(harness::text_record("无"), 0).stored);
    }

    // A capture the disk cannot take is lost, but never silently: the first failure says so
    // and why, the ones after it do not repeat it, and the first capture stored again says
    // so. (A small filesystem mounted by the test, filled up.)
    void writer_tells_when_storing_fails_and_recovers() {
        QTemporaryDir app;
        // Locals are destroyed in reverse order, so the writer and the store go before the small
        // disk, and the small disk before the folder that holds its mount point.
        harness::SmallDisk small(app.filePath(QStringLiteral("small")), 4);
        // Mounting may need rights the machine does not give; QSKIP leaves the function here and
        // reports the test as skipped, not failed.
        if (!small.ok())
            QSKIP("no small filesystem can be mounted here");
        store::HistoryStore db((small.path() + QStringLiteral("/clipboard.db")).toStdString());
        // The limit of 1000 is far above the few captures made here, so pruning cannot affect the
        // final count.
        clip::HistoryWriter writer(&db, small.path(), 1000);
        QVERIFY(writer.write(harness::text_record("一"), 0).stored);
        const QString filler = small.path() + QStringLiteral("/filler");
        {
            // The inner block closes the file before the captures begin.
            QFile f(filler);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            // The write itself does the work, so the body is empty. QFile buffers its data, so
            // write may report a full block before the disk has refused it; flush brings that
            // refusal out and ends the loop.
            while (f.write(block) == block.size() && f.flush()) {
            }
        }
        // 200000 bytes is more than one 65536-byte filler block, so it asks for more room than the
        // loop has just failed to get. A short text might still fit.
        const auto big = [](char c) { return harness::text_record(std::string(200000, c)); };
        const clip::WriteOutcome failed = writer.write(big('a'), 0);
        QVERIFY(!failed.stored);
        // began_failing marks the change from working to failing, so it is true here and false for
        // the next failure, although neither capture is stored.
        QVERIFY(failed.began_failing);
        QVERIFY2(failed.error.startsWith(QStringLiteral("磁盘空间不足（") + small.path()),
                 qPrintable(failed.error));
        const clip::WriteOutcome again = writer.write(big('b'), 0);
        QVERIFY(!again.stored);
        QVERIFY(!again.began_failing);
        // Removing the filler gives the space back; the same writer and store must then work again
        // without being reopened.
        QVERIFY(QFile::remove(filler));
        const clip::WriteOutcome back = writer.write(big('c'), 0);
        QVERIFY(back.stored);
        QVERIFY(back.recovered);
        // recovered also marks only the change, so the second success after the failure no longer
        // sets it.
        QVERIFY(!writer.write(big('d'), 0).recovered);
        // The first text, c and d are stored. The failed a and b are not kept for a later try,
        // unlike captures made during a hold.
        QCOMPARE(db.count_items(0), 3LL);
    }

    void record_as_plain_text_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("data");  // JSON
        QTest::addColumn<QString>("text");
        // The raw literal holds a backslash and an n, which the JSON parser turns into a line
        // feed; the expected value is an ordinary literal that already contains one.
        QTest::newRow("text") << "text" << QByteArray(R"("a\nb")") << "a\nb";
        // Tags go, the entity becomes "&", and the paragraphs are split by a line feed. The space
        // after it is part of the exact result expected.
        QTest::newRow("html") << "html" << QByteArray(R"("<p>x &amp; y</p><p>z</p>")")
                              << "x & y\n z";
        QTest::newRow("image path") << "image" << QByteArray(R"("./img/a.png")") << "./img/a.png";
        QTest::newRow("image list")
            << "image" << QByteArray(R"(["./img/common/a.png"])") << "./img/common/a.png";
        // The empty entry must not leave a blank line: three entries give two lines.
        QTest::newRow("files, empty dropped")
            << "ff" << QByteArray(R"(["/a", "", "/b"])") << "/a\n/b";
        // Types that usually hold a list of paths must also accept a single string.
        QTest::newRow("one path as text") << "fold" << QByteArray(R"("/tmp/d")") << "/tmp/d";
        // A type with no text form of its own falls back to its JSON, written compactly without
        // the space after the colon.
        QTest::newRow("other type") << "note" << QByteArray(R"({"k": 1})") << R"({"k":1})";
        QTest::newRow("missing value") << "text" << QByteArray("null") << "";
    }

    void record_as_plain_text() {
        QFETCH(QString, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        store::HistoryItem item;
        item.type = type.toStdString();
        item.data = store::Json::parse(data.toStdString());
        QCOMPARE(clip::_item_to_plain_text(item), text);
    }

    // A copy replaces its target only once it is complete.
    void copy_file_replacing() {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from.png"));
        const QString to = dir.filePath(QStringLiteral("to.png"));
        // The 307200 bytes follow i * 7 cut to one byte, so 37 * 7 = 259 becomes 3. All byte
        // values occur, zero included, which shows up a copy that stops early or treats the data
        // as text.
        QByteArray big(300 * 1024, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7);
        QVERIFY(harness::write_file(from, big));
        QVERIFY(harness::write_file(to, "old"));
        // An empty string means success; anything else is the error message.
        QCOMPARE(clip::copy_file_replacing(from, to), QString());
        QCOMPARE(harness::read_all(to), big);
        // The target is set back to known content, so the failed copy from a missing source can be
        // seen to leave it untouched.
        QVERIFY(harness::write_file(to, "old"));
        QVERIFY(!clip::copy_file_replacing(dir.filePath(QStringLiteral("gone.png")), to).isEmpty());
        QCOMPARE(harness::read_all(to), QByteArray("old"));
        // A missing target folder is reported as an error.
        QVERIFY(!clip::copy_file_replacing(from, dir.filePath(QStringLiteral("no/such/dir/x.png")))
                     .isEmpty());
    }

    // A picture is written under a side name and renamed once whole; it never replaces an
    // existing file; the side files a killed run left are removed, and nothing else.
    void image_files_are_written_whole() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("img/common")));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(QStringLiteral("img/a.png"));
        QCOMPARE(clip::write_image_file(image, path), QString());
        QCOMPARE(QImage(path).pixelColor(5, 5), QColor(Qt::red));
        // The side file must have become the final file, not stayed next to it.
        QVERIFY(!QFile::exists(path + clip::IMAGE_PART_SUFFIX));
        // An existing picture stays as it is.
        QImage other(8, 8, QImage::Format_RGB32);
        other.fill(Qt::blue);
        // The second picture differs in size, 8 by 8 against 40 by 30, so the size read back
        // afterwards tells which one is on disk.
        QVERIFY(!clip::write_image_file(other, path).isEmpty());
        QCOMPARE(QImage(path).size(), QSize(40, 30));
        // A refused write must clear up its side file as well.
        QVERIFY(!QFile::exists(path + clip::IMAGE_PART_SUFFIX));
        QVERIFY(!clip::write_image_file(image, dir.filePath(QStringLiteral("img/none/b.png")))
                     .isEmpty());

        // What a kill in the middle of a write leaves.
        QVERIFY(
            harness::write_file(dir.filePath(QStringLiteral("img/b.png.part")), "\x89PNG half"));
        QVERIFY(
            harness::write_file(dir.filePath(QStringLiteral("img/common/c.png.part")), "\x89PNG"));
        QVERIFY(harness::write_file(dir.filePath(QStringLiteral("img/notes.txt")), "keep"));
        // One unfinished file lies in img and one in img/common, so a count of 2 shows that the
        // subfolder is searched too.
        QCOMPARE(clip::remove_unfinished_images(dir.filePath(QStringLiteral("img"))), 2);
        // QDir::Files leaves the common folder out of the list, and sorting by name gives a fixed
        // order to compare.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("img"))).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("a.png"), QStringLiteral("notes.txt")}));
        QVERIFY(QDir(dir.filePath(QStringLiteral("img/common"))).isEmpty());
    }

    // The paste key by the window's class: either name of WM_CLASS, without regard to
    // case; the lists from the settings, a list the user gave replacing the default.
    void paste_keys_by_class_data() {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("ctrl_shift_v");  // "<default>": the default list
        QTest::addColumn<int>("keys");
        const QStringList def{QStringLiteral("<default>")};
        // The keys travel as int, a type Qt Test can store in a column and print without any
        // registration of the enum.
        const int ctrl_v = int(platform::PasteKeys::CtrlV);
        const int ctrl_shift_v = int(platform::PasteKeys::CtrlShiftV);
        const int shift_insert = int(platform::PasteKeys::ShiftInsert);
        // The two names differ by more than case here, so a list entry that fits one of them has
        // to be enough.
        QTest::newRow("GNOME Terminal") << "gnome-terminal-server"
                                        << "Gnome-terminal" << def << ctrl_shift_v;
        QTest::newRow("Konsole") << "konsole"
                                 << "konsole" << def << ctrl_shift_v;
        QTest::newRow("Xfce Terminal") << "xfce4-terminal"
                                       << "Xfce4-terminal" << def << ctrl_shift_v;
        QTest::newRow("Tilix") << "tilix"
                               << "Tilix" << def << ctrl_shift_v;
        QTest::newRow("Terminator") << "terminator"
                                    << "Terminator" << def << ctrl_shift_v;
        QTest::newRow("kitty") << "kitty"
                               << "kitty" << def << ctrl_shift_v;
        QTest::newRow("Alacritty") << "Alacritty"
                                   << "Alacritty" << def << ctrl_shift_v;
        QTest::newRow("WezTerm") << "org.wezfurlong.wezterm"
                                 << "org.wezfurlong.wezterm" << def << ctrl_shift_v;
        // These two rows also use the default list yet expect Shift+Insert, so being a terminal
        // does not by itself mean Ctrl+Shift+V.
        QTest::newRow("xterm") << "xterm"
                               << "XTerm" << def << shift_insert;
        QTest::newRow("rxvt-unicode") << "urxvt"
                                      << "URxvt" << def << shift_insert;
        QTest::newRow("a text editor") << "gedit"
                                       << "Gedit" << def << ctrl_v;
        // With both names empty, nothing may match and the ordinary paste key remains.
        QTest::newRow("a window without a class") << ""
                                                  << "" << def << ctrl_v;
        // "MYTERM" in the list has to match "myterm" and "MyTerm", so neither side's spelling may
        // matter.
        QTest::newRow("a terminal the user added")
            << "myterm"
            << "MyTerm" << QStringList{"gnome-terminal-server", "MYTERM"} << ctrl_shift_v;
        // The Konsole row above gets Ctrl+Shift+V from the default list; with a list holding just
        // myterm the same window falls back to Ctrl+V, so the lists are not merged.
        QTest::newRow("a default the user's list left out")
            << "konsole"
            << "konsole" << QStringList{"myterm"} << ctrl_v;
    }

    void paste_keys_by_class() {
        QFETCH(QString, instance);
        QFETCH(QString, name);
        QFETCH(QStringList, ctrl_shift_v);
        QFETCH(int, keys);
        // paste_keys starts as an empty object. For the marker rows it stays so, and from_json has
        // to supply the default list for the absent key.
        settings::Json map = {{"paste_keys", settings::Json::object()}};
        if (ctrl_shift_v != QStringList{QStringLiteral("<default>")}) {
            map["paste_keys"]["ctrl_shift_v"] = settings::Json::array();
            for (const QString& c : ctrl_shift_v)
                map["paste_keys"]["ctrl_shift_v"].push_back(c.toStdString());
        }
        const settings::Settings s = settings::Settings::from_json(map);
        // The instance name goes first and the class name second, the order WM_CLASS itself uses.
        QCOMPARE(
            int(clip::paste_keys_for({instance.toStdString(), name.toStdString()}, s.paste_keys)),
            keys);
    }

    // What a record pastes where only text goes (xterm's PRIMARY selection).
    void text_for_a_text_only_paste() {
        // Builds the clipboard form first and then asks for its text, as the two work together.
        // The unique_ptr owns the form and frees it after paste_text has returned its own string.
        const auto pasted = [](const char* type, Json data, bool raw = false) {
            store::HistoryItem item;
            item.type = type;
            item.data = std::move(data);
            std::unique_ptr<QMimeData> form(clip::clipboard_form(item, raw, true));
            return clip::paste_text(item, form.get());
        };
        QCOMPARE(pasted("text", Json("a\nb — 中文")), QStringLiteral("a\nb — 中文"));
        QCOMPARE(pasted("html", Json("<p>Hello <b>world</b></p>")), QStringLiteral("Hello world"));
        // With raw set, the markup itself is the text; the row above, without it, gives only the
        // words.
        QCOMPARE(pasted("html", Json("<p>x</p>"), true), QStringLiteral("<p>x</p>"));
        // Paths are joined by spaces for a shell, and only those that need it are quoted. A quote
        // inside a name closes the quoting, adds an escaped quote and opens it again: it's becomes
        // 'it'\''s'.
        QCOMPARE(pasted("ff", Json::array({"/tmp/plain-name.txt", "/tmp/with space", "/tmp/it's"})),
                 QStringLiteral("/tmp/plain-name.txt '/tmp/with space' '/tmp/it'\\''s'"));
        // A picture whose file does not exist offers no text, so the result is empty instead of
        // the path.
        QCOMPARE(pasted("image", Json("/no/such.png")), QString());
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. Because the
// Q_OBJECT class is declared in a .cpp file, its moc output has to be included below.
QTEST_GUILESS_MAIN(TestClipRules)
#include "tst_clip_rules.moc"
