// Outside JSON as the program reads it: Python's special numbers, numbers beyond a double,
// numbers near the limit (read whole, never split), and the nesting bound.
#include <QtTest>

#include "core/json_parse.h"

class TestJsonParse : public QObject {
    Q_OBJECT
  private slots:
    void values_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("dump");  // "" when the text is refused
        QTest::newRow("plain") << QByteArray("{\"a\": [1, 2.5, \"x\"]}")
                               << QByteArray("{\"a\":[1,2.5,\"x\"]}");
        QTest::newRow("NaN becomes null in a dump") << QByteArray("[NaN]") << QByteArray("[null]");
        QTest::newRow("Infinity") << QByteArray("[Infinity, -Infinity]")
                                  << QByteArray("[null,null]");
        QTest::newRow("beyond a double")
            << QByteArray("[1e309, -2e400]") << QByteArray("[null,null]");
        QTest::newRow("tiny reads as zero") << QByteArray("[1e-400]") << QByteArray("[0.0]");
        // The fuzzer's find: a number in range whose later digits alone are out of range.
        QTest::newRow("near the limit with a point")
            << QByteArray("[8.88e+307]") << QByteArray("[8.88e+307]");
        QTest::newRow("near the limit after a special")
            << QByteArray("{\"x\": [83, 888e305, -Infinity]}")
            << QByteArray("{\"x\":[83,8.88e+307,null]}");
        QTest::newRow("largest double")
            << QByteArray("[1.7976931348623157e+308]") << QByteArray("[1.7976931348623157e+308]");
        QTest::newRow("specials in a text stay text")
            << QByteArray("[\"NaN 1e999\"]") << QByteArray("[\"NaN 1e999\"]");
        QTest::newRow("64 deep") << QByteArray(64, '[') + QByteArray(64, ']')
                                 << QByteArray(64, '[') + QByteArray(64, ']');
        QTest::newRow("65 deep is refused")
            << QByteArray(65, '[') + QByteArray(65, ']') << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{\"a\": ") << QByteArray();
    }

    void values() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, dump);
        const auto parsed =
            core::parse_json(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        if (dump.isEmpty()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(QByteArray::fromStdString(parsed->dump()), dump);
    }
};

QTEST_GUILESS_MAIN(TestJsonParse)
#include "tst_json_parse.moc"
