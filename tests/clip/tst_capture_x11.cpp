// Clipboard capture end to end: the real program on a virtual X display, the clipboard
// owned by another process (xclip, or clip_owner for several formats at once), and the
// records read back from the database file.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QUuid>
#include <QtTest>

#include "support/harness.h"
#include "support/proc_status.h"
#include "support/stored.h"

using namespace harness;

namespace {

using Record = harness::StoredRecord;

using Offer = QList<QPair<QString, QByteArray>>;

// Makes the picture in memory, through a QBuffer, so the bytes can be offered or altered before
// they reach a file. Different colours give different bytes, which keeps successive pictures in a
// test from being repeats of each other.
QByteArray png_bytes(QColor color) {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// This is the name of a format, not its content: calc_cells() offers it with a single byte as its
// data. The quotes and parameters belong to the name.
const QString CALC_DESCRIPTOR = QStringLiteral(
    "application/x-openoffice-objectdescriptor-xml;windows_formatname=\"Star Object Descriptor "
    "(XML)\";classname=\"47BBB4CB-CE4C-4E80-A591-42D9AE74950F\";typename=\"calc8 (LibreOffice "
    "Spreadsheet)\";viewaspect=\"1\";width=\"2258\";height=\"452\";posx=\"0\";posy=\"0\"");

// What LibreOffice Calc offers for copied cells.
Offer calc_cells(const QByteArray& text) {
    // The same cells are offered as text, picture and HTML, so the settings decide which one is
    // recorded. The HTML gets the trimmed text while the text formats keep the final newline: for
    // "42\n" the cell holds 42, and a stored "42\n" shows that a text format was used.
    return {{QStringLiteral("application/x-libreoffice-tsvc"), text},
            {CALC_DESCRIPTOR, QByteArray("x")},
            {QStringLiteral("application/x-openoffice-sylk;windows_formatname=\"Sylk\""),
             QByteArray("ID;PCALC\r\nE\r\n")},
            {QStringLiteral("image/png"), png_bytes(Qt::white)},
            {QStringLiteral("text/html"),
             QByteArray("<table><tr><td>") + text.trimmed() + "</td></tr></table>"},
            {QStringLiteral("text/plain;charset=utf-8"), text},
            {QStringLiteral("text/plain"), text}};
}

// CRC-32 of PNG chunks.
quint32 crc32(const QByteArray& bytes) {
    // The register starts with all bits set and is inverted at the end, as the PNG checksum
    // requires.
    quint32 c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        // One round for each bit of the byte. 0u - (c & 1u) is all ones when the low bit is set
        // and zero otherwise, so the polynomial is mixed in just for set bits, without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A small real PNG whose header claims `width` × `height` pixels.
QByteArray png_claiming(quint32 width, quint32 height) {
    QByteArray png = png_bytes(Qt::green);
    // Signature (8), length (4), "IHDR" (4), then width and height, then the chunk's CRC.
    for (int i = 0; i < 4; ++i) {
        // PNG stores numbers with the highest byte first: 40000 is 0x9C40 and is written as 00 00
        // 9C 40.
        png[16 + i] = char((width >> (24 - 8 * i)) & 0xff);
        png[20 + i] = char((height >> (24 - 8 * i)) & 0xff);
    }
    // The checksum covers the chunk type and its 13 bytes of data, offsets 12 to 28, so it is
    // stored from offset 29. With the old checksum a decoder could reject the header as damaged
    // before its size mattered.
    const quint32 crc = crc32(png.mid(12, 4 + 13));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
    return png;
}

// The pattern is computed from the coordinates, so it is the same in every run. It varies from
// pixel to pixel, which gives the file a good amount of picture data to cut in half.
QByteArray noise_png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 31 + y * 17) % 256, (x * y) % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

// Makes the type known to QVariant, which the Offer columns of the test tables go through. The
// macro has to stand at global scope, and the alias keeps the comma of QPair out of its argument.
Q_DECLARE_METATYPE(Offer)

class TestCaptureX11 : public QObject {
    Q_OBJECT

  private:
    // Shared by all tests, from initTestCase() to cleanupTestCase(). The installation and the
    // program below are made anew for each run of a test.
    std::unique_ptr<Display> display_;
    std::unique_ptr<Install> in_;
    std::unique_ptr<QProcess> app_;
    // An X11 clipboard has no store of its own: the owner hands out the content on request. The
    // processes are therefore held here until cleanup(), or the content would vanish with them.
    std::vector<std::unique_ptr<QProcess>> owners_;
    QTemporaryDir files_;
    // Never reset, because files_ outlives the single test: each offered content gets a file name
    // of its own.
    int file_no_ = 0;

    // Settings have to be written before the start so that the program finds them. Tests copy
    // after this returns, since a copy made earlier might not be seen as a change.
    void launch(const QByteArray& settings) {
        in_ = std::make_unique<Install>();
        QVERIFY(in_->write_settings(settings));
        app_ = start(*in_, display_->on(in_->env()));
        // Ready once the window is up: the clipboard is watched from then on.
        QVERIFY(QTest::qWaitFor([&] { return display_->has_visible_window(app_->processId()); },
                                30000));
    }

    QString db_path() const { return in_->file(QStringLiteral("data/clipboard.db")); }

    // When the database gives no result, this returns an empty list, so the waiting helpers can
    // simply ask again.
    QList<Record> records() const {
        return harness::stored_records(db_path()).value_or(QList<Record>());
    }

    // Waits for exactly n records, not for at least n. It can therefore also wait for a count to
    // come down, as the pruning test does.
    bool wait_count(int n, int ms = 20000) {
        return QTest::qWaitFor([&] { return records().size() == n; }, ms);
    }

    // Nothing more arrives within a debounce and a capture's time.
    bool stays_at(int n) {
        // 600 ms is longer than the 500 ms of clip_debounce_ms in the burst test, the longest
        // delay set here.
        QTest::qWait(600);
        return records().size() == n;
    }

    // Offers a single format, with the bytes passed on standard input. xclip goes on serving them
    // in the background, so nothing is added to owners_; offer() is the way to several formats at
    // once.
    void xclip(const QString& type, const QByteArray& bytes) {
        display_->run(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                       QStringLiteral("-t"), type, QStringLiteral("-i")},
                      bytes);
    }

    // Puts all formats on the clipboard as one copy. The bytes go through files because they may
    // hold zeros or run to 50 MB, which command-line arguments cannot carry.
    void offer(const Offer& formats) {
        QStringList args;
        for (const auto& [format, bytes] : formats) {
            const QString f = files_.filePath(QStringLiteral("offer-%1").arg(++file_no_));
            QVERIFY(write_file(f, bytes));
            args << format << f;
        }
        auto owner = start(QStringLiteral(CLIP_OWNER), args,
                           display_->on(QProcessEnvironment::systemEnvironment()));
        // clip_owner prints "ready" after it has taken the clipboard, so on return the new content
        // is in place. An earlier clip_owner quits by itself once it loses the clipboard.
        QVERIFY(owner->waitForReadyRead(60000));
        QCOMPARE(owner->readLine().trimmed(), QByteArray("ready"));
        // Destroying a QProcess kills its process, so the owner has to be moved out of this
        // function's scope.
        owners_.push_back(std::move(owner));
    }

  private slots:
    void initTestCase() {
        // A skip in initTestCase() skips the whole class, so a machine without these tools reports
        // no failures.
        for (const char* tool : {"Xvfb", "xclip", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("Xvfb, xclip or xdotool missing");
        display_ = std::make_unique<Display>();
        QVERIFY(display_->ok());
    }

    // Runs after every test and every table row, failed ones included. The program is stopped
    // before the installation it runs from is dropped; app_ may already be empty, because one test
    // stops the program itself.
    void cleanup() {
        for (auto& o : owners_)
            stop(*o);
        owners_.clear();
        if (app_)
            stop(*app_);
        app_.reset();
        in_.reset();
    }

    void cleanupTestCase() { display_.reset(); }

    // One copy, one record. Each row: settings, what the clipboard offers, and the record.
    void one_copy_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<Offer>("formats");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");  // JSON as stored; "*" checks an image file

        const QByteArray defaults = "{}";
        const QByteArray keep_html = R"({"format_status": true})";
        const QByteArray keep_html_no_excel =
            R"({"format_status": true, "excel_copy_as_text": false})";
        const QByteArray no_excel = R"({"excel_copy_as_text": false})";
        // The mso- style is what sets this apart from plain_html. With the same settings,
        // keep_html, this one is recorded as text and the other as HTML.
        const QByteArray office = "<p style='mso-line-height:1'>Hi <b>there</b></p>";
        const QByteArray plain_html = "<p>Hi <b>there</b></p>";

        QTest::newRow("plain text")
            << defaults << Offer{{"text/plain;charset=utf-8", "hello 世界"}} << "text"
            << R"("hello 世界")";
        QTest::newRow("office html as text")
            << keep_html << Offer{{"text/html", office}, {"text/plain", "Hi there"}} << "text"
            << R"("Hi there")";
        // With excel_copy_as_text off, the same office HTML is kept. It contains no double quotes,
        // so its JSON form is just the text in quotes.
        QTest::newRow("office html kept without spreadsheet rule")
            << keep_html_no_excel << Offer{{"text/html", office}, {"text/plain", "Hi there"}}
            << "html"
            << "\"" + QString::fromUtf8(office) + "\"";
        QTest::newRow("html kept")
            << keep_html << Offer{{"text/html", plain_html}, {"text/plain", "Hi there"}} << "html"
            << R"("<p>Hi <b>there</b></p>")";
        // The text form ends in "!" and the HTML does not, so the record shows which of the two
        // was used. The next row offers no text form, and the text has to be taken from the HTML.
        QTest::newRow("html as its text")
            << defaults << Offer{{"text/html", plain_html}, {"text/plain", "Hi there!"}} << "text"
            << R"("Hi there!")";
        QTest::newRow("html without a text form")
            << defaults << Offer{{"text/html", plain_html}} << "text"
            << R"("Hi there")";
        QTest::newRow("image") << defaults << Offer{{"image/png", png_bytes(Qt::red)}} << "image"
                               << "*";
        // The expected value is a raw string: \n stands for the backslash and the letter as JSON
        // stores them, not for a line break.
        QTest::newRow("spreadsheet cell as text") << defaults << calc_cells("42\n") << "text"
                                                  << R"("42\n")";
        QTest::newRow("spreadsheet range as text")
            << defaults << calc_cells("1\t2\n3\t4\n") << "text"
            << R"("1\t2\n3\t4\n")";
        // The same offer as two rows above; the setting alone turns the record from text into a
        // picture.
        QTest::newRow("spreadsheet cell as picture") << no_excel << calc_cells("42\n") << "image"
                                                     << "*";
        // The spreadsheet is recognised by the name of the format, and its text is then preferred
        // to the picture offered with it.
        QTest::newRow("windows spreadsheet format name")
            << defaults
            << Offer{{"application/x-qt-windows-mime;value=\"Biff8\"", "\x09\x08"},
                     {"image/png", png_bytes(Qt::blue)},
                     {"text/plain", "7"}}
            << "text"
            << R"("7")";
        QTest::newRow("tab separated lines")
            << defaults << Offer{{"text/plain", "a\tb\nc"}} << "text"
            << R"("a\tb\nc")";
    }

    void one_copy() {
        QFETCH(QByteArray, settings);
        QFETCH(Offer, formats);
        QFETCH(QString, type);
        QFETCH(QString, data);
        launch(settings);
        offer(formats);
        QVERIFY(wait_count(1));
        const QList<Record> all = records();
        QCOMPARE(all.size(), 1);
        const Record r = all.first();
        QCOMPARE(r.type, type);
        if (data == QLatin1String("*")) {
            // "./img/YYYY-MM-DD-HH-MM-SS-uuuuuu.png", a real PNG beside the program.
            QVERIFY2(QRegularExpression(
                         QStringLiteral(R"(^"\./img/\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-\d{6}\.png"$)"))
                         .match(r.data)
                         .hasMatch(),
                     qPrintable(r.data));
            // The stored value is a JSON string, quotes included. Skipping three characters drops
            // the quote and "./", and the length less four also drops the closing quote:
            // "./img/a.png" with its quotes has 13 characters, and the nine from position 3 are
            // img/a.png.
            const QString file = in_->file(r.data.mid(3, r.data.size() - 4));
            QImage image(file);
            QVERIFY2(!image.isNull(), qPrintable(file));
        } else {
            QCOMPARE(r.data, data);
        }
        // The formats of one copy must not arrive as further records later on.
        QVERIFY(stays_at(1));
    }

    void files_and_folders_data() {
        QTest::addColumn<QStringList>("paths");  // relative to a scratch folder
        QTest::addColumn<QString>("type");
        QTest::newRow("one file") << QStringList{"a.txt"} << "file";
        QTest::newRow("one folder") << QStringList{"folder"} << "fold";
        QTest::newRow("file and folder") << QStringList{"a.txt", "folder"} << "ff";
    }

    void files_and_folders() {
        QFETCH(QStringList, paths);
        QFETCH(QString, type);
        QTemporaryDir scratch;
        // Both the file and the folder exist in every row; paths picks which of them are copied.
        // They must be real for the program to tell a file from a folder.
        QVERIFY(write_file(scratch.filePath(QStringLiteral("a.txt")), "x"));
        QDir().mkpath(scratch.filePath(QStringLiteral("folder")));
        QByteArray uris;
        QStringList expected;
        for (const QString& p : paths) {
            // A uri-list holds encoded URLs, each line ended by CR LF, while the record is
            // expected to hold plain paths.
            uris += QUrl::fromLocalFile(scratch.filePath(p)).toEncoded() + "\r\n";
            expected << QStringLiteral("\"%1\"").arg(scratch.filePath(p));
        }
        launch("{}");
        xclip(QStringLiteral("text/uri-list"), uris);
        QVERIFY(wait_count(1));
        const QList<Record> all = records();
        QCOMPARE(all.size(), 1);
        const Record r = all.first();
        QCOMPARE(r.type, type);
        // The list is stored as JSON in the order of the copy, with a comma and a blank between
        // entries. The comparison is exact, so a change of spacing fails here.
        QCOMPARE(r.data, QLatin1Char('[') + expected.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }

    // Hostile content from another program: the program stays responsive (its window
    // toggles by the hotkey within a second, during and after), its memory comes back, the
    // record already there is untouched, and what is stored is what a user would expect.
    // Texts and HTML above 16 MB and pictures announcing more than 64 million pixels are
    // not recorded.
    void hostile_content_data() {
        QTest::addColumn<Offer>("formats");
        QTest::addColumn<QString>("type");      // "" for nothing recorded
        QTest::addColumn<QString>("contains");  // a part of the stored data
        QTest::addColumn<QString>("logged");    // a part of a line the log must have, or ""

        // Small in bytes but deep: 100000 opening tags of 5 bytes, 4 letters and 100000 closing
        // tags of 6 make 1100004 bytes, well below the size limit. A parser that recurses for each
        // level could run out of stack.
        QByteArray deep;
        deep.reserve(1300000);
        for (int i = 0; i < 100000; ++i)
            deep += "<div>";
        deep += "deep";
        for (int i = 0; i < 100000; ++i)
            deep += "</div>";
        QByteArray big_html = "<p>";
        // Stops just above 10 MB, below the 16 MB limit, so this HTML has to be recorded and not
        // refused.
        while (big_html.size() < 10 * 1024 * 1024)
            big_html += "word <b>bold</b> ";
        big_html += "</p>";
        QByteArray many;
        // None of these files has to exist. The row looks for f9999, the last name, to show that
        // the list is not cut off.
        for (int i = 0; i < 10000; ++i)
            many += "file:///tmp/lyclip-none/f" + QByteArray::number(i) + ".txt\r\n";
        // The escapes decode to a line break, a double quote, an apostrophe and Chinese letters.
        // In the stored JSON the first two are escaped again, the apostrophe is not, and the ".."
        // stays as it was copied.
        const QByteArray odd =
            "file:///tmp/a%0Ab.txt\r\n"
            "file:///tmp/q%22uo%27te.txt\r\n"
            "file:///tmp/../etc/passwd\r\n"
            "file:///tmp/%E4%B8%AD%E6%96%87%20name.txt\r\n"
            "file:///no/such/place/x\r\n";
        const QByteArray whole = noise_png(300, 200);

        // 50 << 20 bytes are exactly 50 MB, which the log line must give as 50.0.
        QTest::newRow("50 MB text") << Offer{{"text/plain", QByteArray(50 << 20, 'a')}} << ""
                                    << "" << QStringLiteral("剪贴板内容过大，未记录：text 50.0 MB");
        // The claimed size is 1.6 billion pixels, and 400 million in the next row, while the file
        // is that of a 24 × 16 picture. The refusal has to come from the size in the header, not
        // from the number of bytes.
        QTest::newRow("PNG claiming 40000 x 40000")
            << Offer{{"image/png", png_claiming(40000, 40000)}} << ""
            << "" << QStringLiteral("剪贴板图片过大，未记录：40000×40000");
        QTest::newRow("PNG claiming 20000 x 20000")
            << Offer{{"image/png", png_claiming(20000, 20000)}} << ""
            << "" << QStringLiteral("剪贴板图片过大，未记录：20000×20000");
        QTest::newRow("PNG cut short") << Offer{{"image/png", whole.left(whole.size() / 2)}} << ""
                                       << ""
                                       << "";
        // The signature is right and everything after it is not, so a look at the first bytes
        // alone would take this for a PNG.
        QTest::newRow("PNG of garbage")
            << Offer{{"image/png", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(4000, '\x5a')}}
            << ""
            << ""
            << "";
        // \xff and \xfe each become one replacement character. \xc3 opens a two-byte sequence that
        // "(" cannot complete, so it is replaced too and the "(" is kept.
        QTest::newRow("invalid UTF-8")
            << Offer{{"text/plain;charset=utf-8", QByteArray("ok \xff\xfe bad \xc3(")}} << "text"
            << QStringLiteral("ok \uFFFD\uFFFD bad \uFFFD(") << "";
        QTest::newRow("HTML nested 100000 deep") << Offer{{"text/html", deep}} << "text"
                                                 << "deep"
                                                 << "";
        QTest::newRow("10 MB of HTML") << Offer{{"text/html", big_html}} << "text"
                                       << "word bold word bold"
                                       << "";
        QTest::newRow("10000 files") << Offer{{"text/uri-list", many}} << "ff"
                                     << "/tmp/lyclip-none/f9999.txt"
                                     << "";
        QTest::newRow("odd file names")
            << Offer{{"text/uri-list", odd}} << "ff"
            << QStringLiteral(
                   "\"/tmp/a\\nb.txt\", \"/tmp/q\\\"uo'te.txt\", \"/tmp/../etc/passwd\", "
                   "\"/tmp/中文 name.txt\", \"/no/such/place/x\"")
            << "";
    }

    void hostile_content() {
        QFETCH(Offer, formats);
        QFETCH(QString, type);
        QFETCH(QString, contains);
        QFETCH(QString, logged);
        launch("{}");
        // A harmless record comes first. It proves that capture works before the hostile copy, and
        // its id and data are compared again at the end.
        offer({{QStringLiteral("text/plain"), QByteArray("before")}});
        QVERIFY(wait_count(1));
        const Record before = records().first();
        // Lets the first capture settle before the memory is read, so that its own work is not
        // part of the baseline.
        QVERIFY(stays_at(1));
        const long rss_before = rss_kb(app_->processId());
        const qint64 pid = app_->processId();
        // An answer within seconds, not after the copy is done with: a bound for a busy
        // machine, far below what taking a hostile copy on the window's thread would cost.
        const auto toggles_promptly = [&] {
            // The hotkey flips the window, so the check is for a change from the present state,
            // whichever that is. Two successful calls leave the window as it was.
            const bool shown = display_->has_visible_window(pid);
            display_->run(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("super+v")});
            return QTest::qWaitFor([&] { return display_->has_visible_window(pid) != shown; },
                                   30000);
        };

        offer(formats);
        QVERIFY2(toggles_promptly(), "no answer to the hotkey while the copy is taken");
        // The record "before" is counted as well, so a refused copy leaves one record and an
        // accepted copy makes two.
        const int expected = type.isEmpty() ? 1 : 2;
        if (!type.isEmpty())
            QVERIFY(wait_count(2, 20000));
        QVERIFY(stays_at(expected));
        QVERIFY2(toggles_promptly(), "no answer to the hotkey after the copy");

        const QList<Record> all = records();
        QCOMPARE(all.first().id, before.id);
        QCOMPARE(all.first().data, before.data);
        if (!type.isEmpty()) {
            QCOMPARE(all.last().type, type);
            // The message is cut to 300 characters, since a record here can run to megabytes.
            QVERIFY2(all.last().data.contains(contains), qPrintable(all.last().data.left(300)));
        }
        if (!logged.isEmpty())
            QVERIFY2(
                QTest::qWaitFor(
                    [&] {
                        return QString::fromUtf8(read_all(in_->file(QStringLiteral("app.log"))))
                            .contains(logged);
                    },
                    60000),
                qPrintable(QString::fromUtf8(read_all(in_->file(QStringLiteral("app.log"))))));
        // Memory back near where it was (what the copy needed is given back).
        long rss_after = 0;
        // The margin is 30 MB. Were the 50 MB text still held, 51200 KB would lie on top of the
        // baseline against the 30720 KB allowed, and the wait would fail.
        const bool given_back = QTest::qWaitFor(
            [&] {
                // Kept outside the lambda so that the last reading can be reported when the wait
                // fails.
                rss_after = rss_kb(pid);
                return rss_after < rss_before + 30 * 1024;
            },
            20000);
        qInfo("resident memory %ld KB before, %ld KB after", rss_before, rss_after);
        QVERIFY2(
            given_back,
            qPrintable(QStringLiteral("%1 KB before, %2 KB after").arg(rss_before).arg(rss_after)));
        QCOMPARE(app_->state(), QProcess::Running);
    }

    // A copy is compared with the one just before it and not with the whole history: the second
    // "A" is dropped, but after "B" the same "A" is recorded again.
    void repeats_are_skipped() {
        launch("{}");
        xclip(QStringLiteral("UTF8_STRING"), "A");
        QVERIFY(wait_count(1));
        xclip(QStringLiteral("UTF8_STRING"), "A");
        QVERIFY(stays_at(1));
        xclip(QStringLiteral("UTF8_STRING"), "B");
        QVERIFY(wait_count(2));
        xclip(QStringLiteral("UTF8_STRING"), "A");
        QVERIFY(wait_count(3));
        QStringList data;
        for (const auto& r : records())
            data << r.data;
        QCOMPARE(data, (QStringList{"\"A\"", "\"B\"", "\"A\""}));
    }

    // Changes in quick succession settle into one capture of the last content.
    void burst_gives_one_capture() {
        // clip_owner holds each of the first three texts for about 50 ms, so the four changes take
        // some 150 ms and fall within the 500 ms delay.
        launch(R"({"clip_debounce_ms": 500})");
        // One program makes all four changes, so that no start of a process falls between
        // them on a busy machine.
        auto owner = start(QStringLiteral(CLIP_OWNER),
                           {QStringLiteral("--texts"), QStringLiteral("one"), QStringLiteral("two"),
                            QStringLiteral("three"), QStringLiteral("four")},
                           display_->on(QProcessEnvironment::systemEnvironment()));
        QVERIFY(owner->waitForReadyRead(60000));
        QCOMPARE(owner->readLine().trimmed(), QByteArray("ready"));
        owners_.push_back(std::move(owner));
        QVERIFY(wait_count(1));
        QVERIFY(stays_at(1));
        // "ready" comes after the last text has been set, so the record must hold "four"; an
        // earlier text would mean that the capture did not wait for the changes to settle.
        QCOMPARE(records().value(0).data, QStringLiteral("\"four\""));
    }

    void autocad_image_is_ignored() {
        launch("{}");
        xclip(QStringLiteral("UTF8_STRING"), "drawing notes");
        QVERIFY(wait_count(1));
        // The name of the second format is what makes the program ignore the copy, even though a
        // usable PNG is offered with it.
        offer({{"image/png", png_bytes(Qt::green)},
               {"application/x-qt-windows-mime;value=\"AutoCAD.r24\"", "dwg"}});
        QVERIFY(stays_at(1));
        // The missing record is not enough: no picture file may be left in the folder either.
        QVERIFY(QDir(in_->file(QStringLiteral("img"))).entryList({"*.png"}).isEmpty());
        // The digest is untouched: the text before it is still a repeat.
        xclip(QStringLiteral("UTF8_STRING"), "drawing notes");
        QVERIFY(stays_at(1));
    }

    // The image folder removed while the program runs is made again; where it cannot be
    // (a file in its place), the picture is not recorded, with one line in the log.
    void image_folder_gone() {
        launch("{}");
        QVERIFY(QDir(in_->file(QStringLiteral("img"))).removeRecursively());
        offer({{"image/png", png_bytes(Qt::red)}});
        QVERIFY(wait_count(1));
        const QString stored = records().value(0).data;
        // Here the "./" is kept and just the two quotes are cut off, which gives the same file.
        const QString file = in_->file(stored.mid(1, stored.size() - 2));  // "./img/….png"
        QVERIFY2(!QImage(file).isNull(), qPrintable(file));

        QVERIFY(QDir(in_->file(QStringLiteral("img"))).removeRecursively());
        // A file of this name keeps the folder from being made again. The next picture is blue, so
        // it cannot be passed over as a repeat of the red one.
        QVERIFY(write_file(in_->file(QStringLiteral("img")), "a file, not a folder"));
        offer({{"image/png", png_bytes(Qt::blue)}});
        QVERIFY(stays_at(1));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return read_all(in_->file(QStringLiteral("app.log")))
                    .contains("cannot write image");
            },
            30000));
        // Text still comes in.
        xclip(QStringLiteral("UTF8_STRING"), "after the image");
        // Two records: the first picture and this text. The picture that could not be written has
        // left none.
        QVERIFY(wait_count(2));
    }

    // A password manager's secret never reaches the history.
    // The WebDAV password never lies in clear in any file the program writes (settings,
    // log, database, key folder, temporary files), and no log line carries what was
    // copied.
    void secrets_and_copies_stay_out_of_files() {
        // Random for each run, so a match in a file can only come from this test's own password or
        // copies.
        const QByteArray password = "pw-" + QUuid::createUuid().toByteArray(QUuid::Id128);
        const QByteArray copied = "copied-" + QUuid::createUuid().toByteArray(QUuid::Id128);
        // Does the work of launch() by hand, because the environment needs one more variable. The
        // password starts out in clear in the settings file, so the search at the end also proves
        // that the program has replaced it there.
        in_ = std::make_unique<Install>();
        QVERIFY(in_->write_settings(
            "{\"cloud_sync\": {\"enabled\": true, \"url\": "
            "\"http://127.0.0.1:9/dav/\", \"username\": \"u\", \"password\": \"" +
            password + "\"}}"));
        QProcessEnvironment env = display_->on(in_->env());
        // Temporary files are sent to a folder inside the installation, where the search below
        // will find them.
        const QString tmp = in_->root.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        app_ = start(*in_, env);
        QVERIFY(QTest::qWaitFor([&] { return display_->has_visible_window(app_->processId()); },
                                30000));
        offer({{QStringLiteral("text/plain"), copied + " text"}});
        QVERIFY(wait_count(1));
        offer({{QStringLiteral("text/html"), "<p>" + copied + " html</p>"}});
        QVERIFY(wait_count(2));
        // A copy that is refused is logged, without its content.
        offer({{QStringLiteral("text/plain"), copied + QByteArray(17 << 20, 'x')}});
        QVERIFY(QTest::qWaitFor(
            [&] {
                return read_all(in_->file(QStringLiteral("app.log"))).contains("剪贴板内容过大");
            },
            30000));
        // The program is stopped before the search so that its files no longer change. With app_
        // empty, cleanup() leaves it alone.
        stop(*app_);
        app_.reset();

        int files = 0;
        QStringList with_copy;
        // Hidden files and subfolders are included, since a key folder or a temporary file may
        // have a name that starts with a dot.
        QDirIterator it(in_->root.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QByteArray bytes = read_all(file);
            ++files;
            QVERIFY2(!bytes.contains(password),
                     qPrintable(QStringLiteral("password in clear in ") + file));
            if (bytes.contains(copied))
                with_copy << QFileInfo(file).fileName();
        }
        // Guards against a search that passes because it found hardly any files.
        QVERIFY(files > 5);
        // The copies are in the history, and only there.
        for (const QString& name : with_copy)
            QVERIFY2(name.startsWith(QLatin1String("clipboard.db")), qPrintable(name));
        // The copies must turn up in the database. This proves that the search can find them and
        // that their absence elsewhere means something. The name test above also admits the files
        // SQLite keeps beside the database, such as clipboard.db-wal.
        QVERIFY(!with_copy.isEmpty());
        QVERIFY(!read_all(in_->file(QStringLiteral("app.log"))).contains(copied));
    }

    void secret_is_not_recorded() {
        launch("{}");
        // The value of the hint decides, not its presence: "secret" keeps the copy out, while the
        // same format with "other" is recorded as usual.
        offer({{"text/plain", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
        QVERIFY(stays_at(0));
        offer({{"text/plain", "public words"}, {"x-kde-passwordManagerHint", "other"}});
        QVERIFY(wait_count(1));
        QCOMPARE(records().value(0).data, QStringLiteral("\"public words\""));
    }

    // Pruning deletes the PNG files of pruned image records inside img/, and nothing else.
    void pruning_deletes_only_own_images() {
        // With a limit of two, the four records made below force two out: the inserted one and the
        // first picture.
        launch(R"({"maxdata": "2"})");
        const QString outside = files_.filePath(QStringLiteral("outside.png"));
        QVERIFY(write_file(outside, png_bytes(Qt::black)));
        {
            // Writes the record straight into the database, as no copy would point to a picture
            // outside img/. The block closes the connection before the next copy, so it cannot
            // hold a lock against the program.
            SQLite::Database db(db_path().toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement q(db,
                                "INSERT INTO clipboard_data (category, type, data, icon, isTop,"
                                " createTime) VALUES (0, 'image', ?, './icon/image.png', 'False',"
                                " '2026-01-01 00:00:00')");
            q.bind(1, "\"" + outside.toStdString() + "\"");
            q.exec();
        }
        const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            offer({{"image/png", png_bytes(colors[i])}});
            // Waits for the id and not for a count, because pruning may already hold the count at
            // two. The inserted row has id 1, so the pictures get 2, 3 and 4.
            QVERIFY(QTest::qWaitFor(
                [&] { return records().last().type == "image" && records().last().id == i + 2; },
                30000));
            const QString d = records().last().data;
            files << in_->file(d.mid(3, d.size() - 4));
        }
        QVERIFY(wait_count(2));
        QVERIFY(QFile::exists(outside));  // pruned record, but not our file
        // The red picture was the oldest of the three; green and blue, the two newest records,
        // keep their files.
        QVERIFY(!QFile::exists(files[0]));
        QVERIFY(QFile::exists(files[1]));
        QVERIFY(QFile::exists(files[2]));
    }
};

// The test process itself opens no window and needs no display. The programs it starts are the
// ones that talk to the X server.
QTEST_GUILESS_MAIN(TestCaptureX11)
#include "tst_capture_x11.moc"
