// HTML to plain text and the decoding of character references.
#include <QtTest>

#include "clip/html_text.h"

// Two table-driven tests. Qt Test calls each _data slot first, then runs the slot of the same name
// once per row, so a new case needs only a new row.
class TestHtmlText : public QObject {
    Q_OBJECT

  private slots:
    void html_to_text_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << ""
                               << "";
        // A closing p ends the line and an opening one leaves a space, hence the space before b;
        // the break after the last paragraph is trimmed.
        QTest::newRow("two paragraphs") << "<p>a</p><p>b</p>"
                                        << "a\n b";
        // Three breaks give three line feeds, and a run of them folds to two, which is one empty
        // line.
        QTest::newRow("three breaks") << "a<br><br/><BR />b"
                                      << "a\n\nb";
        // References are decoded before tags are removed, so the decoded <b> goes as a tag and
        // leaves a space.
        QTest::newRow("escaped markup") << "x&lt;b&gt;y"
                                        << "x y";
        QTest::newRow("script dropped") << "<script>z</script>q"
                                        << "q";
        QTest::newRow("style dropped") << "<STYLE type=\"t\">p{}\n</style >r"
                                       << "r";
        // Each script ends at its own closing tag; a greedy match would run to the last one and
        // swallow "keep".
        QTest::newRow("shortest script span") << "<script>1</script>keep<script>2</script>"
                                              << "keep";
        QTest::newRow("blocks and items") << "<div>a</div><ul><li>x</li><li>y</li></ul>"
                                          << "a\n x\n y";
        QTest::newRow("crlf") << "a\r\nb\rc"
                              << "a\nb\nc";
        QTest::newRow("blank runs") << "a \t\f\v  b"
                                    << "a b";
        QTest::newRow("no-break space stays") << "a&nbsp;&nbsp;b"
                                              << "a\u00a0\u00a0b";
        // A line holding only spaces, here also the ideographic U+3000, counts as empty.
        QTest::newRow("empty lines folded") << "a\n \u3000\n\n\nb"
                                            << "a\n\nb";
        QTest::newRow("trim unicode spaces") << "\u3000\u2003 x \u00a0\n"
                                             << "x";
        QTest::newRow("tag attributes") << "<a href=\"u\">link</a>!"
                                        << "link !";
        // "</ div>" still ends the line, while "< / p >", with a space before the slash, is an
        // ordinary tag and leaves only a space.
        QTest::newRow("spaced closing tags") << "a< / p >b</ div>c"
                                             << "a b\nc";
    }

    // QFETCH finds a column by its name, so the variables here must match the names given to
    // addColumn.
    void html_to_text() {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(clip::_ly_html_to_text(html), text);
    }

    void unescape_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("basic") << "&amp;&lt;&gt;&quot;&apos;"
                               << "&<>\"'";
        QTest::newRow("legacy without semicolon") << "&copy 2026 &amp"
                                                  << "\u00a9 2026 &";
        // Without a semicolon the longest known name at the start is taken: "not" from "notit",
        // and the rest stays as text.
        QTest::newRow("longest legacy prefix") << "&ampx &notit;"
                                               << "&x \u00acit;";
        QTest::newRow("needs semicolon") << "&hellip &hellip;"
                                         << "&hellip \u2026";
        QTest::newRow("two code points") << "&NotEqualTilde;"
                                         << "\u2242\u0338";
        QTest::newRow("astral named") << "&Afr;" << QString::fromUcs4(U"\U0001D504");
        QTest::newRow("decimal") << "&#65;&#20013"
                                 << "A\u4e2d";
        QTest::newRow("hex") << "&#x1F600;&#X41;" << QString::fromUcs4(U"\U0001F600") + "A";
        QTest::newRow("zero") << "&#0;"
                              << "\ufffd";
        // Numbers 0x80 to 0x9F are read as windows-1252 bytes: 150 is 0x96, the en dash U+2013.
        QTest::newRow("windows-1252 range") << "&#x80;&#150;"
                                            << "\u20ac\u2013";
        QTest::newRow("surrogate") << "&#xD800;"
                                   << "\ufffd";
        // 0x110000 is one past the last code point; the decimal number overflows even 64 bits, and
        // must still give one U+FFFD.
        QTest::newRow("too large") << "&#x110000;&#99999999999999999999;"
                                   << "\ufffd\ufffd";
        QTest::newRow("unknown name") << "&nosuch; &"
                                      << "&nosuch; &";
        QTest::newRow("no reference") << "plain & simple"
                                      << "plain & simple";
    }

    void unescape() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(clip::html_unescape(in), out);
    }
};

QTEST_GUILESS_MAIN(TestHtmlText)
#include "tst_html_text.moc"
