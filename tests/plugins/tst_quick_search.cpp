// The web search of a record: its search key and the address the browser is given.
#include <QtTest>

#include "plugins/quick_search.h"
#include "settings/search_presets.h"

using store::Json;

// Three steps of a search are checked apart: a record is turned into a key, the key and the
// settings into an address, and an address is judged fit for the web or not. Each has a table of
// rows and a test that runs once per row, so a new case is a new row. The last test checks the
// list of engines that the settings offer. No browser is opened.
class TestQuickSearch : public QObject {
    Q_OBJECT

  private slots:
    void search_key_data() {
        QTest::addColumn<QString>("type");
        // The value is written as JSON text and parsed in the test, so a row can hold a string, a
        // list or null.
        QTest::addColumn<QByteArray>("data");  // JSON
        QTest::addColumn<QString>("key");
        // In the raw string \n is two characters; the JSON parser makes them a line break, which
        // the trimming then removes. The blank inside the text stays.
        QTest::newRow("text trimmed")
            << "text" << QByteArray(R"("  你好 world \n")") << "你好 world";
        QTest::newRow("html as plain text")
            << "html" << QByteArray(R"("<p>a <b>b</b></p>")") << "a b";
        QTest::newRow("file list by blanks")
            << "ff" << QByteArray(R"(["/a/x.txt", "/b/y"])") << "/a/x.txt /b/y";
        // An image record holds either a list of paths or a single path as a string; both give the
        // bare path.
        QTest::newRow("common image list")
            << "image" << QByteArray(R"(["./img/common/a.png"])") << "./img/common/a.png";
        QTest::newRow("captured image path")
            << "image" << QByteArray(R"("./img/a.png")") << "./img/a.png";
        QTest::newRow("blank text") << "text" << QByteArray(R"("  \t ")") << "";
        // A null value gives an empty key, just as blank text does, and not an error.
        QTest::newRow("no value") << "text" << QByteArray("null") << "";
    }

    void search_key() {
        QFETCH(QString, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, key);
        store::HistoryItem item;
        item.type = type.toStdString();
        item.data = Json::parse(data.toStdString());
        QCOMPARE(plugins::_extract_search_key(item), key);
    }

    void url_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("stored_template");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        // The stored template counts only for the "custom" engine; for a named one it is passed
        // over.
        QTest::newRow("bing ignores a stored template") << "bing"
                                                        << "https://mine.example/?s={key}"
                                                        << "qt"
                                                        << "https://www.bing.com/search?q=qt";
        QTest::newRow("the default engine")
            << "kivo"
            << ""
            << "qt"
            << "https://so.lanyao.example/search/more.html?type=11&key=qt&se=2";
        // The engine's name is trimmed, so two blanks count as empty. The default engine ignores
        // the stored template as well.
        QTest::newRow("empty engine is the default")
            << "  "
            << "https://mine.example/?s={key}"
            << "qt"
            << "https://so.lanyao.example/search/more.html?type=11&key=qt&se=2";
        QTest::newRow("unknown engine")
            << "altavista"
            << ""
            << "qt"
            << "https://so.lanyao.example/search/more.html?type=11&key=qt&se=2";
        QTest::newRow("baidu") << "baidu"
                               << ""
                               << "qt"
                               << "https://www.baidu.com/s?wd=qt";
        QTest::newRow("google") << "google"
                                << ""
                                << "qt"
                                << "https://www.google.com/search?q=qt";
        QTest::newRow("sogou") << "sogou"
                               << ""
                               << "qt"
                               << "https://www.sogou.com/web?query=qt";
        // Blanks around the template are trimmed and both places take the key.
        QTest::newRow("custom template, every key replaced")
            << "custom"
            << " https://mine.example/s?a={key}&b={key} "
            << "x"
            << "https://mine.example/s?a=x&b=x";
        // Without {key} the key is appended as q. This address already has a "?", so it is joined
        // with "&"; the next row has none and gets "?q=x".
        QTest::newRow("custom without key, with a query")
            << "custom"
            << "https://mine.example/find?lang=zh"
            << "x"
            << "https://mine.example/find?lang=zh&q=x";
        QTest::newRow("custom without key or query") << "custom"
                                                     << "https://mine.example/find"
                                                     << "x"
                                                     << "https://mine.example/find?q=x";
        // A template of blanks only is empty once trimmed, and a fixed search address takes its
        // place.
        QTest::newRow("custom, empty template") << "custom"
                                                << "   "
                                                << "x"
                                                << "https://search.example.org/search?q=x";
        // Three characters of three UTF-8 bytes each give nine escapes.
        QTest::newRow("Chinese key as UTF-8")
            << "bing"
            << ""
            << "剪贴板"
            << "https://www.bing.com/search?q=%E5%89%AA%E8%B4%B4%E6%9D%BF";
        // A blank becomes %20, and a plus sign %2B, since many servers read a bare "+" in a query
        // as a blank. Unescaped, "&" would start a new parameter and "#" would cut the key off.
        QTest::newRow("blank, slash and reserved characters")
            << "bing"
            << ""
            << "a b/c?d&e=f+g#h%"
            << "https://www.bing.com/search?q=a%20b%2Fc%3Fd%26e%3Df%2Bg%23h%25";
        // Letters, digits and the four marks _ . - ~ need no escaping in a URL.
        QTest::newRow("unreserved kept") << "bing"
                                         << ""
                                         << "Az09_.-~"
                                         << "https://www.bing.com/search?q=Az09_.-~";
    }

    void url() {
        QFETCH(QString, engine);
        QFETCH(QString, stored_template);
        QFETCH(QString, key);
        QFETCH(QString, url);
        settings::PluginSettings p;
        p.search_engine = engine.toStdString();
        p.search_template = stored_template.toStdString();
        // Compared as text, so the escapes have to match exactly and not just mean the same.
        QCOMPARE(plugins::search_url(p, key), url);
    }

    void web_addresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://www.bing.com/search?q=x" << true;
        // QUrl lowers the scheme when it parses, so HTTP counts as http.
        QTest::newRow("http, upper-case scheme") << "HTTP://h.example/?q=x" << true;
        QTest::newRow("a local file") << "file:///etc/passwd?q=x" << false;
        QTest::newRow("a share") << "smb://server/share?q=x" << false;
        // Without a scheme this parses as a relative path, although a browser's address bar would
        // take it.
        QTest::newRow("no scheme") << "www.example.com/?q=x" << false;
        // The scheme alone is not enough: three slashes leave the host empty.
        QTest::newRow("no host") << "https:///search?q=x" << false;
    }

    void web_addresses() {
        QFETCH(QString, url);
        QFETCH(bool, web);
        QCOMPARE(plugins::is_web_address(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode)), web);
    }

    // Six engines, in the order the settings page lists them.
    void presets() {
        QStringList keys;
        for (const auto& p : settings::SEARCH_ENGINE_PRESETS()) {
            keys << QString::fromStdString(p.key);
            // Holds for the "custom" entry too: its preset is a complete https template with a
            // place for the key.
            QVERIFY(QString::fromStdString(p.url_template).startsWith(QStringLiteral("https://")));
            QVERIFY(QString::fromStdString(p.url_template).contains(QStringLiteral("{key}")));
        }
        // The order is compared along with the names, and the first entry is the engine that
        // search_url() falls back to.
        QCOMPARE(keys, (QStringList{"kivo", "bing", "baidu", "google", "sogou", "custom"}));
        QCOMPARE(QString::fromStdString(settings::SEARCH_ENGINE_PRESETS().front().label),
                 QStringLiteral("澜钥搜索（so.lanyao.example）"));
    }
};

QTEST_MAIN(TestQuickSearch)
#include "tst_quick_search.moc"
