// Hotkey token lists: normalisation, modifier flags and key codes.
#include <QtTest>

#include "platform/hotkey_tokens.h"

using Json = nlohmann::ordered_json;

// Checks three hotkey helpers against tables: a JSON value becomes a token list, a token list
// becomes a modifier mask, and a key name becomes a key code. Each slot ending in _data fills rows
// that Qt Test passes, one at a time, to the slot of the same name without that ending, so column
// names and types must agree with the QFETCH lines there. The rows share no state, and the cases
// need no GUI application.
class TestHotkeyTokens : public QObject {
    Q_OBJECT

  private slots:
    void normalize_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("default") << "null" << QStringList{"super", "v"};
        // One entry is too few for a combination, so the default replaces the whole list instead
        // of completing it.
        QTest::newRow("one entry") << R"(["v"])" << QStringList{"super", "v"};
        QTest::newRow("empty list") << "[]" << QStringList{"super", "v"};
        // A bare JSON text is not split at the plus sign: "ctrl+v" gives super and v, not ctrl and
        // v.
        QTest::newRow("single text") << R"("ctrl+v")" << QStringList{"super", "v"};
        QTest::newRow("trimmed and lower")
            << R"([" Ctrl ", "ALT", " V "])" << QStringList{"ctrl", "alt", "v"};
        QTest::newRow("empty entries dropped")
            << R"(["", "ctrl", " ", "k"])" << QStringList{"ctrl", "k"};
        // Blanks inside an entry separate tokens, so these two entries become three.
        QTest::newRow("joined modifiers")
            << R"(["ctrl alt", "v"])" << QStringList{"ctrl", "alt", "v"};
        QTest::newRow("joined with extra blanks")
            << R"(["ctrl  alt   shift", "x"])" << QStringList{"ctrl", "alt", "shift", "x"};
        QTest::newRow("three stay") << R"(["ctrl", "alt", "v"])" << QStringList{"ctrl", "alt", "v"};
        // The numbers become text, and two entries are enough to keep the default out.
        QTest::newRow("numbers as text") << "[1, 2]" << QStringList{"1", "2"};
    }

    void normalize() {
        QFETCH(QString, json);
        QFETCH(QStringList, tokens);
        QStringList got;
        // Json::parse throws on malformed text, so each row must hold valid JSON; that is why the
        // single text keeps its quotes.
        for (const auto& t : platform::_normalize_hotkey_tokens(Json::parse(json.toStdString())))
            got << QString::fromStdString(t);
        QCOMPARE(got, tokens);
    }

    void modifiers_data() {
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<uint>("flags");
        QTest::newRow("super v") << QStringList{"super", "v"} << 8u;
        // Both names set the same bit, and repeating it changes nothing: the mask stays 8, not 16.
        QTest::newRow("win and windows") << QStringList{"win", "windows", "v"} << 8u;
        // The rows together fix the bits: alt 1, ctrl 2, shift 4, super 8. Here 2 | 1 gives 3.
        QTest::newRow("ctrl alt") << QStringList{"ctrl", "alt", "v"} << 3u;
        QTest::newRow("control shift") << QStringList{"control", "shift", "v"} << 6u;
        QTest::newRow("unknown ignored") << QStringList{"hyper", "ctrl", "k"} << 2u;
        QTest::newRow("all") << QStringList{"ctrl", "alt", "shift", "super", "x"} << 15u;
    }

    void modifiers() {
        QFETCH(QStringList, tokens);
        QFETCH(uint, flags);
        std::vector<std::string> t;
        for (const auto& s : tokens)
            t.push_back(s.toStdString());
        QCOMPARE(platform::_modifiers_from_tokens(t), flags);
    }

    void key_codes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("vk");
        QTest::newRow("a") << "a" << 65u;
        // Case and outer blanks do not count; a letter gives the code of its capital, Z being 90.
        QTest::newRow("Z trimmed") << " Z " << 90u;
        QTest::newRow("digit") << "7" << 55u;
        QTest::newRow("space") << "space" << 32u;
        QTest::newRow("enter") << "enter" << 13u;
        QTest::newRow("tab") << "tab" << 9u;
        QTest::newRow("esc") << "esc" << 27u;
        QTest::newRow("escape") << "escape" << 27u;
        QTest::newRow("backspace") << "backspace" << 8u;
        QTest::newRow("delete") << "delete" << 46u;
        QTest::newRow("insert") << "insert" << 45u;
        QTest::newRow("arrows") << "left" << 37u;
        QTest::newRow("down") << "down" << 40u;
        QTest::newRow("home") << "home" << 36u;
        QTest::newRow("pagedown") << "pagedown" << 34u;
        QTest::newRow("f1") << "f1" << 112u;
        QTest::newRow("F12") << "F12" << 123u;
        // Function keys run on from f1 at 112, so f24 is 112 + 23 = 135; numbers outside 1 to 24
        // give 0, the result for an unusable name.
        QTest::newRow("f24") << "f24" << 135u;
        QTest::newRow("f25") << "f25" << 0u;
        QTest::newRow("f0") << "f0" << 0u;
        QTest::newRow("hex") << "0x41" << 65u;
        QTest::newRow("hex upper digits") << "0X7B" << 123u;
        // Two digits are read as a decimal key code, whereas the single digit "7" above means the
        // key itself, code 55.
        QTest::newRow("two digits") << "65" << 65u;
        QTest::newRow("bad hex") << "0xzz" << 0u;
        QTest::newRow("word") << "printscreen" << 0u;
        QTest::newRow("empty") << "" << 0u;
    }

    void key_codes() {
        QFETCH(QString, name);
        QFETCH(uint, vk);
        QCOMPARE(platform::_vk_from_name(name.toStdString()), vk);
    }
};

QTEST_GUILESS_MAIN(TestHotkeyTokens)
#include "tst_hotkey_tokens.moc"
