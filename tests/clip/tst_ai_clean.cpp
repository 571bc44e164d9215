// The AI-text clean-up: code lines, detection, joining, and the clean-up at its levels, as
// tables of input and exact output; then realistic chat answers, pinned.
#include <QtTest>

#include "clip/ai_clean.h"

using namespace clip;

// Pins the results of the functions from clip/ai_clean.h, from the judgement of a single line up
// to the whole clean-up. Qt Test runs a slot ending in _data first to fill a table, then the slot
// of the same name once per row, where QFETCH finds a column by name and type, so both slots must
// change together. Lines are judged as code or prose, texts as assistant-written or not, pairs of
// lines are joined, and full texts must come out character for character at a given level. The
// slots share no state, so their order does not matter.
class TestAiClean : public QObject {
    Q_OBJECT

  private slots:
    void codeish_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("code");
        QTest::newRow("blank") << "   \n" << false;
        QTest::newRow("prose") << "This is a sentence, nothing more." << false;
        QTest::newRow("four blanks") << "    x" << true;
        QTest::newRow("tab") << "\tx" << true;
        // The keyword match ignores letter case, so ordinary prose that begins with "If" counts as
        // code too. "Iffy" below does not, because the keyword has to end where the word ends.
        QTest::newRow("keyword") << "If you want to" << true;
        QTest::newRow("keyword any case") << "RETURN value" << true;
        QTest::newRow("keyword needs a word end") << "Iffy weather" << false;
        QTest::newRow("stack") << "  File \"a.py\", line 12, in f" << true;
        QTest::newRow("shell") << "$ ls -la" << true;
        QTest::newRow("hash comment") << "# 注释" << true;
        QTest::newRow("yaml") << "- name: value" << true;
        QTest::newRow("json") << "\"key\": 1," << true;
        QTest::newRow("assignment") << "x = 3" << true;
        QTest::newRow("comparison is no assignment") << "x == 3 maybe" << true;  // "==" token
        QTest::newRow("semicolon") << "a; b" << true;
        QTest::newRow("arrow") << "a -> b" << true;
        QTest::newRow("drive path") << "看 C:\\Windows 里" << true;
        // The full-width semicolon is another character than the ";" of the row "a; b" and must
        // not mark a line as code.
        QTest::newRow("chinese semicolon is prose") << "第一；第二" << false;
    }

    void codeish() {
        QFETCH(QString, line);
        QFETCH(bool, code);
        QCOMPARE(_ly_is_codeish_line(line), code);
    }

    void code_ratio() {
        // A text without lines must give 0.0 and not the result of a division by zero.
        QCOMPARE(_ly_code_ratio(""), 0.0);
        // Blank lines are left out of the count, and \n, \r\n and a lone \r all end a line: two
        // code lines out of four give 0.5. With the blank line counted it would be 2 / 5 = 0.4.
        QCOMPARE(_ly_code_ratio("x = 1\n\nhello\r\nworld\ry = 2"), 0.5);
    }

    void detection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ai");
        QTest::newRow("blank") << " \n " << false;
        QTest::newRow("plain sentence") << "Just a normal sentence." << false;
        QTest::newRow("fence") << "Here:\n```\nprint(1)\n```\nDone." << true;
        // These two fence rows enclose the limit on code. Here two of four lines are code, a ratio
        // of 0.5, and the fence still wins. In the next row three of five are, 0.6, and the text
        // is taken as plain code.
        QTest::newRow("fence with half code") << "```\nx = 1\ny = 2\n```" << true;
        QTest::newRow("code in a fence is code") << "```\nx = 1\ny = 2\nz = 3\n```" << false;
        QTest::newRow("heading") << "## 标题\n内容" << true;
        QTest::newRow("bold chinese") << "这是**重点**内容" << true;
        QTest::newRow("three list lines") << "- a\n- b\n- c" << false;
        QTest::newRow("four list lines") << "- a\n- b\n1. c\n(2) d" << true;
        // The fourth blank line is the empty piece after the last newline; without that newline
        // the text would have three.
        QTest::newRow("four blank lines") << "a\n\nb\n\nc\n\nd\n" << true;
        // Eight short lines are enough and seven, in the next row, are not.
        QTest::newRow("short lines") << "一\n二\n三\n四\n五\n六\n七\n八" << true;
        QTest::newRow("seven short lines") << "一\n二\n三\n四\n五\n六\n七" << false;
    }

    void detection() {
        QFETCH(QString, text);
        QFETCH(bool, ai);
        QCOMPARE(_ly_is_probably_ai_text(text), ai);
    }

    void smart_join_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("joined");
        QTest::newRow("words") << "hello  "
                               << "  world"
                               << "hello world";
        QTest::newRow("chinese") << "你好"
                                 << "世界"
                                 << "你好世界";
        // No blank goes in after the comma, although both neighbours are English words.
        QTest::newRow("comma") << "one,"
                               << "two"
                               << "one,two";
        QTest::newRow("empty a") << " "
                                 << "b"
                                 << "b";
        // U+3000 is the ideographic space. It has to be trimmed like an ASCII blank, which leaves
        // b empty and a unchanged.
        QTest::newRow("empty b") << "a"
                                 << "\u3000"
                                 << "a";
        QTest::newRow("digits") << "version 2"
                                << "3 items"
                                << "version 2 3 items";
    }

    void smart_join() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, joined);
        QCOMPARE(_ly_smart_join(a, b), joined);
    }

    void clean_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("clean");
        // The blank line after the heading keeps it on a line of its own. In the next row there is
        // none, and the heading text is joined with the lines below it.
        QTest::newRow("heading then short lines")
            << "## 标题\n\n第一行\n第二行\n第三行" << 2 << "标题\n第一行第二行第三行";
        QTest::newRow("heading joins following lines")
            << "# Title\nshort one\nshort two" << 2 << "Title short one short two";
        QTest::newRow("bold removed") << "这是**重点**内容" << 2 << "这是重点内容";
        QTest::newRow("bullets") << "- first\n* second\n1. third\n• fourth\n-nobullet" << 2
                                 << "• first\n• second\n1. third\n• fourth\n-nobullet";
        QTest::newRow("english wrap")
            << "The quick brown fox jumps over\nthe lazy dog and keeps running\nthrough the "
               "field until night"
            << 2
            << "The quick brown fox jumps over the lazy dog and keeps running through the "
               "field until night";
        QTest::newRow("chinese wrap")
            << "这是一段被硬换行的中文文本，\n它应该被合并成一行，\n不加空格。" << 2
            << "这是一段被硬换行的中文文本，它应该被合并成一行，不加空格。";
        // Two lines are left alone at level 2, while three lines, as in the wrap rows above, are
        // joined. Level 3, further down, joins even two.
        QTest::newRow("two lines stay")
            << "first line here\nsecond line here" << 2 << "first line here\nsecond line here";
        // Inside a fence the indentation, the blank line and the ** stay as they are; the fence
        // lines themselves go.
        QTest::newRow("fence kept") << "Code:\n```python\n    **kw** = 1\n\n  x\n```\nEnd" << 2
                                    << "Code:\n    **kw** = 1\n\n  x\nEnd";
        QTest::newRow("unclosed fence") << "a\n```\n  b\n\n  c" << 2 << "a\n  b\n\n  c";
        // Double underscores are read as bold marks, even in a line of code such as the one in the
        // next row.
        QTest::newRow("dunder name") << "call __init__ now" << 2 << "call init now";
        QTest::newRow("dunder in code") << "x = __name__" << 2 << "x = name";
        QTest::newRow("keyword line untouched")
            << "If x then\nsome text" << 2 << "If x then\nsome text";
        QTest::newRow("hash comment becomes text")
            << "# 中文注释\n下一行" << 2 << "中文注释\n下一行";
        QTest::newRow("zero width") << "a\u200bb\u200c\u200dc\ufeff" << 2 << "abc";
        QTest::newRow("level 1 blank lines")
            << "para one\n\n\n\npara two" << 1 << "para one\n\npara two";
        // The same input as at level 1, which keeps one blank line between paragraphs; level 2
        // keeps none.
        QTest::newRow("level 2 blank lines")
            << "para one\n\n\n\npara two" << 2 << "para one\npara two";
        QTest::newRow("level 3 joins all") << "a b\nc d" << 3 << "a b c d";
        QTest::newRow("level 1 never joins") << "a\nb\nc" << 1 << "a\nb\nc";
        QTest::newRow("first line indentation trimmed")
            << "    indented()\nrest" << 2 << "indented()\nrest";
        QTest::newRow("quote prefix") << "> quoted\n> more" << 2 << "quoted\nmore";
        QTest::newRow("crlf") << "a\r\nb\rc" << 2 << "a b c";
        // An emoji outside the basic plane takes two QChars, so 30 of them are 60 UTF-16 units but
        // 30 characters. The lines must be measured in characters for this result, and they join
        // without a blank.
        QTest::newRow("astral characters count once")
            << QString::fromUcs4(U"\U0001F600").repeated(30) + "\n" +
                   QString::fromUcs4(U"\U0001F600").repeated(30) + "\nend"
            << 2 << QString::fromUcs4(U"\U0001F600").repeated(60) + "end";
    }

    void clean() {
        QFETCH(QString, text);
        QFETCH(int, level);
        QFETCH(QString, clean);
        const QString got = _ly_ai_clean(text, level);
        QCOMPARE(got, clean);
        QVERIFY(!got.contains(QChar(0)));  // the code-line marker never leaks
    }

    void eight_lines_of_sixty_join() {
        QStringList lines;
        for (int i = 0; i < 8; ++i)
            lines << QString(59, QChar('a' + i)) + QString::number(i);
        // No level is passed, so this also pins what the default level does. Each line has 59
        // letters and a digit, 60 characters in all.
        const QString cleaned = _ly_ai_clean(lines.join('\n'));
        QVERIFY(!cleaned.contains('\n'));
        // Eight lines have seven joints. The lines hold no blanks of their own, so seven blanks
        // mean exactly one at each joint.
        QCOMPARE(cleaned.count(' '), 7);
    }

    // Realistic answers from chat assistants, cleaned as paste-back cleans them. The expected
    // texts were read once by eye and are pinned here.
    void realistic_answers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("clean");
        QTest::newRow("chinese steps")
            << "## 如何安装\n\n按照下面的步骤操作：\n\n1. 下载安装包\n2. 双击运行\n3. "
               "按提示完成安装\n\n**注意**：安装前请关闭杀毒软件。\n"
            << "如何安装\n按照下面的步骤操作：\n1. 下载安装包\n2. 双击运行\n3. "
               "按提示完成安装\n注意：安装前请关闭杀毒软件。";
        QTest::newRow("english with code")
            << "Here is a quick example:\n\n```python\ndef greet(name):\n    return f\"Hello, "
               "{name}\"\n```\n\n- It takes a **name**\n- It returns a greeting\n"
            << "Here is a quick example:\ndef greet(name):\n    return f\"Hello, {name}\"\n• It "
               "takes a name\n• It returns a greeting";
        QTest::newRow("hard wrapped english paragraph")
            << "### Summary\n\nThe report covers the results of the third\nquarter, including "
               "revenue, costs and the\noutlook for the next two quarters.\n\nKey points:\n\n* "
               "Revenue grew by 12%\n* Costs stayed flat\n"
            // Three lines of about 40 characters are not taken as wrapped: they stay.
            << "Summary\nThe report covers the results of the third\nquarter, including "
               "revenue, costs and the\noutlook for the next two quarters.\nKey points:\n• "
               "Revenue grew by 12%\n• Costs stayed flat";
        QTest::newRow("chinese wrapped with quote")
            << "> 提示：\n> 这段文字来自一个对话，\n> 每一行都被硬换行了，\n> "
               "需要合并成一段。\n\n结论：**可以**合并。"
            << "提示：这段文字来自一个对话，每一行都被硬换行了，需要合并成一段。\n结论：可以合并。";
    }

    void realistic_answers() {
        QFETCH(QString, answer);
        QFETCH(QString, clean);
        // Each answer must first be recognised as assistant text, so a change to the detection can
        // fail here even when the clean-up still gives the pinned text.
        QVERIFY(_ly_is_probably_ai_text(answer));
        QCOMPARE(_ly_ai_clean(answer, 2), clean);
    }
};

// The functions under test work on strings, so a QCoreApplication is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestAiClean)
#include "tst_ai_clean.moc"
