// The settings file: tolerant reading, completion, the exact text form, the protected
// password, and what happens to a damaged file.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <csignal>
#include <set>
#endif

#include "settings/keys.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_service.h"

using settings::Json;

namespace {

// The windows that paste with other keys, as a new file lists them (its last key).
const char* const PASTE_KEYS_TEXT = R"(  "paste_keys": {
    "ctrl_shift_v": [
      "gnome-terminal-server",
      "gnome-terminal",
      "kgx",
      "org.gnome.Console",
      "ptyxis",
      "konsole",
      "yakuake",
      "xfce4-terminal",
      "tilix",
      "terminator",
      "kitty",
      "alacritty",
      "org.wezfurlong.wezterm",
      "wezterm",
      "mate-terminal",
      "lxterminal",
      "qterminal",
      "terminology",
      "guake",
      "tilda",
      "sakura",
      "foot",
      "st-256color",
      "deepin-terminal",
      "cool-retro-term",
      "termite"
    ],
    "shift_insert": [
      "xterm",
      "uxterm",
      "urxvt",
      "rxvt",
      "rxvt-unicode"
    ]
  })";

// The complete file written for the defaults; the protected password differs on every
// write (random nonce), so it is compared masked.
const std::string DEFAULT_FILE = std::string(R"({
  "autoshow": true,
  "close_without_exit": true,
  "edge_auto_hide": true,
  "edge_hotzone_px": 8,
  "format_status": false,
  "excel_copy_as_text": true,
  "show_image_list": false,
  "quick_delete_list": true,
  "quick_search_button": true,
  "grouping": {
    "enable": true
  },
  "plugins": {
    "quick_search": true,
    "search_engine": "kivo",
    "search_template": "https://so.lanyao.example/search/more.html?type=11&key={key}&se=2",
    "ai_clean": true,
    "super_mailmerge": true
  },
  "hotkey": [
    "super",
    "v"
  ],
  "maxdata": "100",
  "cloud_sync": {
    "enable": false,
    "url": "https://dav.example.com/remote.php/dav/files/user/",
    "username": "user",
    "password": "<protected>",
    "remote_dir": "/LYclip/",
    "last_sync": "",
    "verify_ssl": true,
    "timeout": 20
  },
)") + PASTE_KEYS_TEXT + "\n}";
const char* const DEFAULT_FILE_TEXT = DEFAULT_FILE.c_str();

// What a file that lists a few keys of its own becomes.
const std::string LOADED_ORDER = std::string(R"({
  "备注": "中文 ok",
  "maxdata": "300",
  "autoshow": false,
  "cloud_sync": {
    "timeout": 5,
    "extra": [
      1,
      2
    ],
    "enable": false,
    "url": "https://dav.example.com/remote.php/dav/files/user/",
    "username": "user",
    "password": "<protected>",
    "remote_dir": "/LYclip/",
    "last_sync": "",
    "verify_ssl": true
  },
  "close_without_exit": true,
  "edge_auto_hide": true,
  "edge_hotzone_px": 8,
  "format_status": false,
  "excel_copy_as_text": true,
  "show_image_list": false,
  "quick_delete_list": true,
  "quick_search_button": true,
  "grouping": {
    "enable": true
  },
  "plugins": {
    "quick_search": true,
    "search_engine": "kivo",
    "search_template": "https://so.lanyao.example/search/more.html?type=11&key={key}&se=2",
    "ai_clean": true,
    "super_mailmerge": true
  },
  "hotkey": [
    "super",
    "v"
  ],
)") + PASTE_KEYS_TEXT + "\n}";
const char* const LOADED_ORDER_TEXT = LOADED_ORDER.c_str();

QString mask_password(QString text) {
    static const QRegularExpression re(
        QStringLiteral("\"password\": \"protected:[A-Za-z0-9+/=]+\""));
    return text.replace(re, QStringLiteral("\"password\": \"<protected>\""));
}

// The default file's top-level members, each as its text without the separating comma.
QList<QPair<QString, QString>> default_members() {
    QList<QPair<QString, QString>> members;
    const QStringList lines = QString::fromUtf8(DEFAULT_FILE_TEXT).split(QLatin1Char('\n'));
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1String("  \""))) {
            members.append({line.section(QLatin1Char('"'), 1, 1), line});
        } else {
            members.last().second += QLatin1Char('\n') + line;
        }
    }
    for (auto& m : members)
        if (m.second.endsWith(QLatin1Char(',')))
            m.second.chop(1);
    return members;
}

QString key_of(const QString& member_line) {
    return member_line.section(QLatin1Char('"'), 1, 1);
}

// `block` (an object member of the defaults) with `sub` as its first member.
QString with_first_member(const QString& block, QString sub) {
    if (sub.endsWith(QLatin1Char(',')))
        sub.chop(1);
    QStringList lines = block.split(QLatin1Char('\n'));
    QStringList inner{sub};
    for (int i = 1; i + 1 < lines.size(); ++i) {
        QString l = lines[i];
        if (l.endsWith(QLatin1Char(',')))
            l.chop(1);
        if (key_of(l) != key_of(sub))
            inner << l;
    }
    return lines.first() + QLatin1Char('\n') + inner.join(QStringLiteral(",\n")) +
           QLatin1Char('\n') + lines.last();
}

// The whole file expected after loading a file whose only key is `key`, when the load turns
// it into `member` (a top-level member, or a member of that key's object when indented
// by four spaces). The defaults follow in their order.
QString expected_file(const QString& key, const QString& member) {
    QStringList blocks;
    const auto defaults = default_members();
    QString first = member;
    for (const auto& m : defaults)
        if (m.first == key && member.startsWith(QLatin1String("    ")))
            first = with_first_member(m.second, member);
    blocks << first;
    for (const auto& m : defaults)
        if (m.first != key)
            blocks << m.second;
    return QStringLiteral("{\n") + blocks.join(QStringLiteral(",\n")) + QStringLiteral("\n}");
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList g_warnings;
void capture_warnings(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type >= QtWarningMsg)
        g_warnings << msg;
}

}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    QTemporaryDir config_home_;
    QString path() const { return dir_.filePath(QStringLiteral("data/setting.ini")); }
    Json load() { return settings::_load_settings_file(path().toStdString()); }
    void write_input(const QByteArray& text) {
        QDir().mkpath(dir_.filePath(QStringLiteral("data")));
        write_all(path(), text);
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Keep the per-user key of these tests away from the real configuration folder.
        qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8());
    }

    void cleanup() {
        QDir(dir_.filePath(QStringLiteral("data"))).removeRecursively();
        qInstallMessageHandler(nullptr);
        g_warnings.clear();
    }

    void missing_file_gets_defaults() {
        const Json data = load();
        QCOMPARE(mask_password(QString::fromUtf8(read_all(path()))),
                 QString::fromUtf8(DEFAULT_FILE_TEXT));
        QCOMPARE(data["cloud_sync"]["password"].get<std::string>(), std::string("tulipa"));
        QCOMPARE(QString::fromStdString(data.dump()),
                 QString::fromStdString(settings::DEFAULT_SETTINGS.dump()));
    }

    void empty_object_is_completed_in_order() {
        write_input("{}");
        load();
        QCOMPARE(mask_password(QString::fromUtf8(read_all(path()))),
                 QString::fromUtf8(DEFAULT_FILE_TEXT));
    }

    // Keys of the file keep their places; keys the load adds follow them in default order.
    void loaded_order_is_kept() {
        write_input(R"({"备注": "中文 ok", "maxdata": 300, "autoshow": "否",)"
                    R"( "cloud_sync": {"timeout": "5", "extra": [1, 2]}})");
        load();
        const QString expected = QString::fromUtf8(LOADED_ORDER_TEXT);
        QCOMPARE(mask_password(QString::fromUtf8(read_all(path()))), expected);
    }

    // Each row: the file's content, and the exact text of the member it must become.
    void values_are_read_tolerantly_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("member");

        QTest::newRow("maxdata number")
            << QByteArray(R"({"maxdata": 300})") << R"(  "maxdata": "300")";
        QTest::newRow("maxdata zero") << QByteArray(R"({"maxdata": 0})") << R"(  "maxdata": "100")";
        QTest::newRow("maxdata empty text")
            << QByteArray(R"({"maxdata": ""})") << R"(  "maxdata": "100")";
        // Below 1: no limit anybody chose (with no good one to fall back on, the default;
        // the start then fits it to the history).
        QTest::newRow("maxdata text zero")
            << QByteArray(R"({"maxdata": "0"})") << R"(  "maxdata": "100")";
        QTest::newRow("maxdata words")
            << QByteArray(R"({"maxdata": "lots"})") << R"(  "maxdata": "100")";
        QTest::newRow("maxdata signed blanks")
            << QByteArray(R"({"maxdata": " -5 "})") << R"(  "maxdata": "100")";
        QTest::newRow("maxdata blanks")
            << QByteArray(R"({"maxdata": " 500 "})") << R"(  "maxdata": "500")";
        QTest::newRow("maxdata float")
            << QByteArray(R"({"maxdata": 250.9})") << R"(  "maxdata": "250")";
        QTest::newRow("maxdata true")
            << QByteArray(R"({"maxdata": true})") << R"(  "maxdata": "1")";
        QTest::newRow("hotzone text")
            << QByteArray(R"({"edge_hotzone_px": "12"})") << R"(  "edge_hotzone_px": 12)";
        QTest::newRow("hotzone fraction text")
            << QByteArray(R"({"edge_hotzone_px": "12.5"})") << R"(  "edge_hotzone_px": 8)";
        QTest::newRow("hotzone zero")
            << QByteArray(R"({"edge_hotzone_px": 0})") << R"(  "edge_hotzone_px": 8)";
        // The text 0 reads as 0, written back as the number 0, which the next load reads
        // as "not set" (8): the same width the docking uses for 0.
        QTest::newRow("hotzone text zero")
            << QByteArray(R"({"edge_hotzone_px": "0"})") << R"(  "edge_hotzone_px": 0)";
        QTest::newRow("hotzone huge")
            << QByteArray(R"({"edge_hotzone_px": "99999999999999999999"})")
            << R"(  "edge_hotzone_px": 9223372036854775807)";
        QTest::newRow("hotzone huge negative") << QByteArray(R"({"edge_hotzone_px": -1e30})")
                                               << R"(  "edge_hotzone_px": -9223372036854775808)";
        QTest::newRow("autoshow ideographic blanks")
            << QByteArray("{\"autoshow\": \"\u3000否\u3000\"}") << R"(  "autoshow": false)";
        QTest::newRow("timeout zero")
            << QByteArray(R"({"cloud_sync": {"timeout": 0}})") << R"(    "timeout": 20)";
        QTest::newRow("timeout negative")
            << QByteArray(R"({"cloud_sync": {"timeout": -3}})") << R"(    "timeout": -3)";
        QTest::newRow("autoshow kai")
            << QByteArray(R"({"autoshow": "开"})") << R"(  "autoshow": true)";
        QTest::newRow("autoshow fou")
            << QByteArray(R"({"autoshow": "否"})") << R"(  "autoshow": false)";
        QTest::newRow("autoshow other word")
            << QByteArray(R"({"autoshow": "maybe"})") << R"(  "autoshow": true)";
        QTest::newRow("autoshow two")
            << QByteArray(R"({"autoshow": 2})") << R"(  "autoshow": true)";
        QTest::newRow("autoshow OFF padded")
            << QByteArray(R"({"autoshow": " OFF "})") << R"(  "autoshow": false)";
        QTest::newRow("autoshow null")
            << QByteArray(R"({"autoshow": null})") << R"(  "autoshow": true)";
        QTest::newRow("format_status yes")
            << QByteArray(R"({"format_status": "yes"})") << R"(  "format_status": true)";
        QTest::newRow("show_image_list list")
            << QByteArray(R"({"show_image_list": [1]})") << R"(  "show_image_list": false)";
        QTest::newRow("hotkey one entry") << QByteArray(R"({"hotkey": ["v"]})")
                                          << "  \"hotkey\": [\n    \"super\",\n    \"v\"\n  ]";
        QTest::newRow("hotkey text") << QByteArray(R"({"hotkey": "ctrl+v"})")
                                     << "  \"hotkey\": [\n    \"super\",\n    \"v\"\n  ]";
        QTest::newRow("hotkey three tokens")
            << QByteArray(R"({"hotkey": ["ctrl", "alt", "v"]})")
            << "  \"hotkey\": [\n    \"ctrl\",\n    \"alt\",\n    \"v\"\n  ]";
        QTest::newRow("grouping true") << QByteArray(R"({"grouping": true})")
                                       << "  \"grouping\": {\n    \"enable\": true\n  }";
        QTest::newRow("grouping enable text") << QByteArray(R"({"grouping": {"enable": "关"}})")
                                              << "  \"grouping\": {\n    \"enable\": false\n  }";
        QTest::newRow("plugins empty array")
            << QByteArray(R"({"plugins": []})")
            << "  \"plugins\": {\n    \"quick_search\": true,\n    \"search_engine\": \"kivo\",\n"
               "    \"search_template\": "
               "\"https://so.lanyao.example/search/more.html?type=11&key={key}&se=2\",\n"
               "    \"ai_clean\": true,\n    \"super_mailmerge\": true\n  }";
        QTest::newRow("url null") << QByteArray(R"({"cloud_sync": {"url": null}})")
                                  << R"(    "url": "",)";
        QTest::newRow("username number")
            << QByteArray(R"({"cloud_sync": {"username": 123}})") << R"(    "username": "123",)";
        QTest::newRow("username true")
            << QByteArray(R"({"cloud_sync": {"username": true}})") << R"(    "username": "True",)";
        QTest::newRow("username false")
            << QByteArray(R"({"cloud_sync": {"username": false}})") << R"(    "username": "",)";
        QTest::newRow("search_engine empty") << QByteArray(R"({"plugins": {"search_engine": ""}})")
                                             << R"(    "search_engine": "kivo",)";
        QTest::newRow("search_template empty")
            << QByteArray(R"({"plugins": {"search_template": 0}})")
            << "    \"search_template\": "
               "\"https://so.lanyao.example/search/more.html?type=11&key={key}&se=2\",";
        QTest::newRow("unknown key kept")
            << QByteArray(R"({"mine": {"a": [true, null]}})")
            << "  \"mine\": {\n    \"a\": [\n      true,\n      null\n    ]\n  }";
        QTest::newRow("debounce kept")
            << QByteArray(R"({"clip_debounce_ms": "300"})") << R"(  "clip_debounce_ms": "300")";
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF{\"maxdata\": \"7\"}") << R"(  "maxdata": "7")";
    }

    void values_are_read_tolerantly() {
        QFETCH(QByteArray, input);
        QFETCH(QString, member);
        write_input(input);
        const Json returned = load();
        const QString text = QString::fromUtf8(read_all(path()));
        QByteArray json = input;
        if (json.startsWith("\xEF\xBB\xBF"))
            json.remove(0, 3);
        const QString key = QString::fromStdString(Json::parse(json.toStdString()).begin().key());
        QCOMPARE(mask_password(text), expected_file(key, member));
        // The map handed to the program is what the file now says (but for the password).
        Json reread = Json::parse(text.toStdString());
        reread["cloud_sync"]["password"] = returned["cloud_sync"]["password"];
        QCOMPARE(QString::fromStdString(reread.dump()), QString::fromStdString(returned.dump()));
        // A second load changes nothing but the password's random nonce.
        load();
        QString expected = mask_password(text);
        if (QByteArray(QTest::currentDataTag()) == "hotzone text zero")
            expected.replace(QStringLiteral("\"edge_hotzone_px\": 0"),
                             QStringLiteral("\"edge_hotzone_px\": 8"));
        QCOMPARE(mask_password(QString::fromUtf8(read_all(path()))), expected);
    }

    void debounce_setting_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("ms");
        QTest::newRow("absent") << "null" << 120;
        QTest::newRow("zero") << "0" << 120;
        QTest::newRow("empty text") << R"("")" << 120;
        QTest::newRow("text") << R"(" 300 ")" << 300;
        QTest::newRow("too small") << "5" << 40;
        QTest::newRow("too large") << "9000" << 500;
        QTest::newRow("unreadable") << R"("fast")" << 120;
        QTest::newRow("negative") << "-10" << 40;
    }

    void debounce_setting() {
        QFETCH(QString, json);
        QFETCH(int, ms);
        QCOMPARE(settings::clip_debounce_ms_from(Json::parse(json.toStdString())), ms);
    }

    // The typed value reads a map as the load's coercion does, so that a field never
    // disagrees with the file.
    void typed_value_matches_the_coerced_map_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("empty") << "{}";
        QTest::newRow("texts") << R"({"autoshow": "否", "edge_hotzone_px": " 12 ", "maxdata": "250",
            "format_status": "on", "grouping": {"enable": "0"},
            "plugins": {"ai_clean": "off", "search_engine": "", "search_template": 0},
            "cloud_sync": {"enable": "yes", "timeout": "7", "url": 5, "password": "pw"},
            "hotkey": ["ctrl", "alt", "v"]})";
        QTest::newRow("wrong types") << R"({"grouping": [], "plugins": "x", "cloud_sync": null,
            "hotkey": ["v"], "maxdata": [], "edge_hotzone_px": 0, "quick_delete_list": {}})";
    }

    void typed_value_matches_the_coerced_map() {
        QFETCH(QString, json);
        Json map =
            settings::_merge_defaults(Json::parse(json.toStdString()), settings::DEFAULT_SETTINGS);
        settings::_coerce_settings_types(map);
        const settings::Settings s = settings::Settings::from_json(map);
        // Written back, the typed value is the coerced map again (the map's own order).
        Json back = s.to_json();
        for (const auto& [key, value] : back.items())  // member order aside
            QCOMPARE(QString::fromStdString(nlohmann::json(value).dump()),
                     QString::fromStdString(nlohmann::json(map[key]).dump()));
        // And the raw map reads the same as the coerced one.
        const settings::Settings raw =
            settings::Settings::from_json(Json::parse(json.toStdString()));
        QCOMPARE(
            QString::fromStdString(raw.to_json().dump()),
            QString::fromStdString(settings::Settings::from_json(
                                       settings::_merge_defaults(Json::parse(json.toStdString()),
                                                                 settings::DEFAULT_SETTINGS))
                                       .to_json()
                                       .dump()));
    }

    void typed_defaults_are_the_file_defaults() {
        const settings::Settings d;
        QCOMPARE(d.maxdata, 100LL);
        QCOMPARE(d.edge_hotzone_px, 8LL);
        QCOMPARE(d.clip_debounce_ms, 120);
        QVERIFY(!d.edge_hotzone_px_given);
        const auto s = settings::Settings::from_json(Json::parse(R"({"edge_hotzone_px": "3",
            "clip_debounce_ms": 9000})"));
        QCOMPARE(s.edge_hotzone_px, 3LL);
        QVERIFY(s.edge_hotzone_px_given);
        QCOMPARE(s.clip_debounce_ms, 500);
        QVERIFY(!settings::Settings::from_json(Json::parse(R"({"edge_hotzone_px": null})"))
                     .edge_hotzone_px_given);
    }

    // The service: a save writes the settings window's keys in their order (unknown keys
    // and keys read but never written are dropped, the hot zone is carried over), makes
    // them current and tells its listeners once. A sync's stamp keeps the rest of the map
    // and tells nobody.
    void service_saves_and_stamps() {
        write_input(
            R"({"mine": 1, "clip_debounce_ms": 300, "edge_hotzone_px": 12, "maxdata": "250"})");
        settings::SettingsService service(path().toStdString());
        QCOMPARE(service.current().maxdata, 250LL);
        QCOMPARE(service.map()["mine"], Json(1));
        QSignalSpy changed(&service, &settings::SettingsService::changed);
        settings::Settings edited = service.current();
        edited.maxdata = 500;
        edited.autoshow = false;
        edited.cloud_sync.remote_dir = "/其他/";
        QVERIFY(service.save(edited));
        QCOMPARE(changed.count(), 1);

        const Json saved = Json::parse(read_all(path()).toStdString());
        QStringList keys;
        for (auto it = saved.begin(); it != saved.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys.join(' '),
                 QStringLiteral("maxdata autoshow close_without_exit edge_auto_hide format_status "
                                "show_image_list quick_delete_list quick_search_button "
                                "edge_hotzone_px excel_copy_as_text grouping hotkey plugins "
                                "cloud_sync paste_keys"));
        QCOMPARE(saved["maxdata"], Json("500"));
        QCOMPARE(saved["edge_hotzone_px"], Json(12));
        QCOMPARE(saved["autoshow"], Json(false));
        QVERIFY(!service.map().contains("mine"));
        QCOMPARE(service.current().autoshow, false);
        QCOMPARE(service.current().clip_debounce_ms, settings::Settings::DEFAULT_CLIP_DEBOUNCE_MS);

        const std::string stamp = "2026-12-16 09:00:00";
        QVERIFY(service.stamp_sync(stamp));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(service.current().cloud_sync.last_sync, stamp);
        const settings::SettingsService again(path().toStdString());
        QCOMPARE(again.current().cloud_sync.last_sync, stamp);
        QCOMPARE(again.current().cloud_sync.remote_dir, std::string("/其他/"));
        QCOMPARE(again.current().maxdata, 500LL);
    }

    // A file that cannot be written: the save says so and nothing changes; the stamp stays
    // in memory. A value that is no map is not adopted.
    void service_save_refused() {
        write_input(R"({"autoshow": true})");
        settings::SettingsService service(path().toStdString());
        QVERIFY(QFile::remove(path()));
        QVERIFY(QDir().mkpath(path()));  // a folder where the file belongs
        QSignalSpy changed(&service, &settings::SettingsService::changed);
        settings::Settings edited = service.current();
        edited.autoshow = false;
        QVERIFY(!service.save(edited));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(service.current().autoshow, true);
        QCOMPARE(service.map()["autoshow"], Json(true));
        QVERIFY(!service.stamp_sync("2026-12-16 09:00:00"));
        QCOMPARE(service.current().cloud_sync.last_sync, std::string("2026-12-16 09:00:00"));
        service.adopt(Json("not a map"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(service.current().autoshow, true);
    }

    // Each key of the table reaches its typed field and comes back at its place in the map;
    // no key is declared twice, and a section's keys stand together.
    void every_key_round_trips() {
        const settings::Settings defaults;
        std::set<std::string> seen, closed_sections;
        std::string open_section;
        for (const settings::KeySpec& key : settings::settings_keys()) {
            const std::string where = std::string(key.section ? key.section : "") + "/" + key.name;
            QVERIFY2(seen.insert(where).second, where.c_str());
            const std::string section = key.section ? key.section : "";
            if (section != open_section) {
                QVERIFY2(!closed_sections.count(section), where.c_str());
                if (!open_section.empty())
                    closed_sections.insert(open_section);
                open_section = section;
            }
            settings::Json other;
            switch (key.kind) {
                case settings::KeyKind::Bool:
                    other = !key.get(defaults).get<bool>();
                    break;
                case settings::KeyKind::Int:
                    other = key.get(defaults).get<long long>() + 7;
                    break;
                case settings::KeyKind::IntText:
                    other = "1234";
                    break;
                case settings::KeyKind::Text:
                case settings::KeyKind::TextOrDefault:
                    other = "其他 " + where;
                    break;
                case settings::KeyKind::Hotkey:
                    other = settings::Json::array({"ctrl", "alt", "k"});
                    break;
                case settings::KeyKind::NameLists:
                    other = {{"ctrl_shift_v", {"myterm"}},
                             {"shift_insert", settings::Json::array()},
                             {"ctrl_insert", {"kept as written"}}};
                    break;
            }
            QVERIFY2(other != key.get(defaults), where.c_str());
            settings::Json map = settings::Json::object();
            if (key.section)
                map[key.section][key.name] = other;
            else
                map[key.name] = other;
            const settings::Json back = settings::Settings::from_json(map).to_json();
            const settings::Json& got =
                key.section ? back.at(key.section).at(key.name) : back.at(key.name);
            QCOMPARE(QString::fromStdString(got.dump()), QString::fromStdString(other.dump()));
        }
        QCOMPARE(seen.size(), settings::settings_keys().size());
    }

    // The windows that paste with another key: a list the file gives replaces the default
    // one, texts only; a list that is not one is the default; keys this version does not
    // know stay as written, also through a save of the settings window.
    void paste_keys_as_written() {
        const Json written = Json::parse(R"({"paste_keys": {
            "shift_insert": ["xterm", 7, "MyTerm"],
            "ctrl_shift_v": "not a list",
            "ctrl_insert": ["oldterm", {"note": "mine"}]}})");
        const Json loaded = settings::_completed_settings(written);
        const settings::Settings s = settings::Settings::from_json(written);
        QCOMPARE(s.paste_keys.shift_insert, (std::vector<std::string>{"xterm", "MyTerm"}));
        QCOMPARE(s.paste_keys.ctrl_shift_v, settings::PasteKeySettings().ctrl_shift_v);
        QCOMPARE(QString::fromStdString(s.paste_keys.others.dump()),
                 QStringLiteral(R"({"ctrl_insert":["oldterm",{"note":"mine"}]})"));
        settings::Settings edited = s;
        edited.autoshow = false;
        const Json saved = settings::saved_map(edited, loaded);
        QCOMPARE(QString::fromStdString(saved.at("paste_keys").at("ctrl_insert").dump()),
                 QStringLiteral(R"(["oldterm",{"note":"mine"}])"));
        QCOMPARE(QString::fromStdString(saved.at("paste_keys").at("shift_insert").dump()),
                 QStringLiteral(R"(["xterm","MyTerm"])"));
        // Not a map at all: the defaults.
        const settings::Settings odd =
            settings::Settings::from_json(Json::parse(R"({"paste_keys": "xterm"})"));
        QCOMPARE(odd.paste_keys.shift_insert, settings::PasteKeySettings().shift_insert);
        QVERIFY(odd.paste_keys.others.empty());
    }

    void as_bool_table_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("def");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << "true" << false << true;
        QTest::newRow("null default") << "null" << true << true;
        QTest::newRow("zero") << "0" << true << false;
        QTest::newRow("float") << "0.5" << false << true;
        QTest::newRow("Y") << "\"Y\"" << false << true;
        QTest::newRow("kaiqi") << "\"开启\"" << false << true;
        QTest::newRow("guanbi") << "\"关闭\"" << true << false;
        QTest::newRow("shi") << "\"是\"" << false << true;
        QTest::newRow("n") << "\"n\"" << true << false;
        QTest::newRow("unknown") << "\"perhaps\"" << true << true;
        QTest::newRow("object") << "{}" << false << false;
    }

    void as_bool_table() {
        QFETCH(QString, json);
        QFETCH(bool, def);
        QFETCH(bool, expected);
        QCOMPARE(settings::_as_bool(Json::parse(json.toStdString()), def), expected);
    }

    void clear_password_is_protected_on_rewrite() {
        write_input(R"({"cloud_sync": {"password": "s3cret-密码"}})");
        Json data = load();
        QCOMPARE(data["cloud_sync"]["password"].get<std::string>(), std::string("s3cret-密码"));
        const QByteArray text = read_all(path());
        QVERIFY(!text.contains("s3cret"));
        QVERIFY(text.contains("\"password\": \"protected:"));
        // The next start reads the same password back.
        data = load();
        QCOMPARE(data["cloud_sync"]["password"].get<std::string>(), std::string("s3cret-密码"));
    }

    void unreadable_protected_password_is_empty_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not base64") << QByteArray("protected:@@@");
        QTest::newRow("too short") << QByteArray("protected:AAAA");
        QTest::newRow("random blob") << QByteArray("protected:") + QByteArray(64, 'x').toBase64();
    }

    void unreadable_protected_password_is_empty() {
        QFETCH(QByteArray, stored);
        write_input("{\"cloud_sync\": {\"password\": \"" + stored + "\"}}");
        QCOMPARE(load()["cloud_sync"]["password"].get<std::string>(), std::string());
    }

    // A file copied from another user (another key) reads as an empty password.
    void other_users_password_is_empty() {
        write_input(R"({"cloud_sync": {"password": "theirs"}})");
        load();
        const QByteArray theirs = read_all(path());
        QTemporaryDir other_home;
        qputenv("XDG_CONFIG_HOME", other_home.path().toUtf8());
        write_all(path(), theirs);
        const Json data = load();
        qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8());
        QCOMPARE(data["cloud_sync"]["password"].get<std::string>(), std::string());
    }

    void key_file_is_private() {
        load();
        const QString key = config_home_.filePath(QStringLiteral("lyclip/secret.key"));
        QFileInfo info(key);
        QVERIFY(info.exists());
        QCOMPARE(info.size(), qint64(32));
        QCOMPARE(info.permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QFileInfo folder(config_home_.filePath(QStringLiteral("lyclip")));
        QCOMPARE(folder.permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
                 QFile::Permissions());
    }

    void damaged_file_is_kept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("invalid json") << QByteArray("{\"autoshow\": false,, oops");
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
        QTest::newRow("invalid utf-8") << QByteArray("{\"a\": \"\xff\xfe\"}");
        QTest::newRow("empty") << QByteArray();
    }

    void damaged_file_is_kept() {
        QFETCH(QByteArray, content);
        write_input(content);
        qInstallMessageHandler(capture_warnings);
        load();
        qInstallMessageHandler(nullptr);
        const QStringList copies = QDir(dir_.filePath(QStringLiteral("data")))
                                       .entryList({QStringLiteral("setting.ini.bad-*")});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(read_all(dir_.filePath(QStringLiteral("data/") + copies.first())), content);
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first().contains(copies.first()));
        QCOMPARE(mask_password(QString::fromUtf8(read_all(path()))),
                 QString::fromUtf8(DEFAULT_FILE_TEXT));
    }

    // A file damaged again and again leaves only the newest copies; files that merely look
    // alike stay.
    void damaged_copies_are_limited() {
        const QDir data(dir_.filePath(QStringLiteral("data")));
        QVERIFY(data.mkpath(QStringLiteral(".")));
        const QStringList others = {QStringLiteral("setting.ini.bad-notes"),
                                    QStringLiteral("other.ini.bad-20200101-000000-000")};
        for (const QString& name : others) {
            QFile f(data.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Older copies from earlier starts, one with a counter on the same stamp.
        for (const char* old :
             {"20200101-000000-000", "20200101-000000-000-2", "20200101-000000-000-10"}) {
            QFile f(data.filePath(QStringLiteral("setting.ini.bad-") + old));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        qInstallMessageHandler(capture_warnings);
        for (int i = 0; i < 4; ++i) {
            write_input("{\"damaged\": " + QByteArray::number(i));
            load();
            QTest::qWait(2);  // each copy its own stamp
        }
        qInstallMessageHandler(nullptr);
        const QStringList copies =
            data.entryList({QStringLiteral("setting.ini.bad-2*")}, QDir::Files, QDir::Name);
        QCOMPARE(copies.size(), settings::BAD_COPIES_KEPT);
        // The newest four loads and the newest old copy (its counter 10 is above 2).
        QVERIFY(copies.contains(QStringLiteral("setting.ini.bad-20200101-000000-000-10")));
        QVERIFY(!copies.contains(QStringLiteral("setting.ini.bad-20200101-000000-000")));
        QVERIFY(!copies.contains(QStringLiteral("setting.ini.bad-20200101-000000-000-2")));
        QByteArrayList kept;
        for (const QString& c : copies)
            kept << read_all(data.filePath(c));
        for (int i = 0; i < 4; ++i)
            QVERIFY(kept.contains("{\"damaged\": " + QByteArray::number(i)));
        for (const QString& name : others)
            QVERIFY(data.exists(name));
    }

    // A limit below 1 or unreadable is invalid input: the last good copy's limit holds, and
    // the log says so. Without one the limit counts as chosen by nobody, as it does for a
    // file made afresh or loaded for the first time with the default limit; the service then
    // fits such a limit to the history it is to keep.
    void invalid_limit_keeps_the_last_good_data() {
        QTest::addColumn<QByteArray>("good");   // the last good file's text, "" for none
        QTest::addColumn<QByteArray>("input");  // "" for no file at all
        QTest::addColumn<QString>("limit");
        QTest::addColumn<bool>("chosen");
        const QByteArray good = R"({"maxdata": "3000"})";
        QTest::newRow("zero, good copy")
            << good << QByteArray(R"({"maxdata": "0"})") << "3000" << true;
        QTest::newRow("minus one, good copy")
            << good << QByteArray(R"({"maxdata": -1})") << "3000" << true;
        QTest::newRow("words, good copy")
            << good << QByteArray(R"({"maxdata": "text"})") << "3000" << true;
        QTest::newRow("1e9, good copy")
            << good << QByteArray(R"({"maxdata": "1e9"})") << "3000" << true;
        QTest::newRow("missing, good copy")
            << good << QByteArray(R"({"autoshow": true})") << "3000" << true;
        QTest::newRow("zero, no good copy")
            << QByteArray() << QByteArray(R"({"maxdata": "0"})") << "100" << false;
        QTest::newRow("no file") << QByteArray() << QByteArray() << "100" << false;
        QTest::newRow("default, first load")
            << QByteArray() << QByteArray(R"({"maxdata": "100"})") << "100" << false;
        QTest::newRow("default, loaded before")
            << QByteArray(R"({"maxdata": "100"})") << QByteArray(R"({"maxdata": "100"})") << "100"
            << true;
        QTest::newRow("another, first load")
            << QByteArray() << QByteArray(R"({"maxdata": "300"})") << "300" << true;
    }
    void invalid_limit_keeps_the_last_good() {
        QFETCH(QByteArray, good);
        QFETCH(QByteArray, input);
        QFETCH(QString, limit);
        QFETCH(bool, chosen);
        QDir().mkpath(dir_.filePath(QStringLiteral("data")));
        if (!good.isEmpty())
            write_all(path() + ".last-good", good);
        if (!input.isEmpty())
            write_input(input);
        qInstallMessageHandler(capture_warnings);
        settings::SettingsService service(path().toStdString());
        qInstallMessageHandler(nullptr);
        QCOMPARE(QString::fromStdString(service.map()["maxdata"].get<std::string>()), limit);
        QCOMPARE(service.current().maxdata, limit.toLongLong());
        QCOMPARE(service.limit_chosen(), chosen);
        QVERIFY(read_all(path()).contains(("\"maxdata\": \"" + limit + "\"").toUtf8()));
        if (limit == QLatin1String("3000"))  // the good copy's, in place of the file's
            QVERIFY2(g_warnings.join('\n').contains(QStringLiteral("沿用上次完好的设置 3000")),
                     qPrintable(g_warnings.join('\n')));

        // A history larger than a limit nobody chose keeps its records; a chosen limit
        // stays as it is, and so does one that already keeps the history.
        QCOMPARE(service.fit_limit_to_history(4900), !chosen);
        QCOMPARE(service.current().maxdata, chosen ? limit.toLongLong() : 5000LL);
        QVERIFY(!service.fit_limit_to_history(6000));  // chosen from now on
        if (!chosen)
            QCOMPARE(settings::SettingsService(path().toStdString()).current().maxdata, 5000LL);
    }

    // The smallest choice of the settings window that keeps the history.
    void limit_fitted_to_the_history_data() {
        QTest::addColumn<long long>("records");
        QTest::addColumn<long long>("limit");
        QTest::newRow("fewer than the default") << 60LL << 100LL;
        QTest::newRow("the default exactly") << 100LL << 100LL;
        QTest::newRow("a few more") << 101LL << 200LL;
        QTest::newRow("between choices") << 2500LL << 3000LL;
        QTest::newRow("beyond every choice") << 12001LL << 13000LL;
    }
    void limit_fitted_to_the_history() {
        QFETCH(long long, records);
        QFETCH(long long, limit);
        settings::SettingsService service(path().toStdString());  // no file: made afresh
        QVERIFY(!service.limit_chosen());
        QCOMPARE(service.fit_limit_to_history(records), limit != 100);
        QCOMPARE(service.current().maxdata, limit);
    }

    // A settings file that cannot be used gives way to the last one that loaded cleanly,
    // never to the defaults (whose limit of 100 would prune the history at the next copy).
    void damaged_file_recovers_the_last_good_data() {
        QTest::addColumn<QByteArray>("damage");
        QTest::newRow("latin-1 byte in a text")
            << QByteArray("{\"maxdata\": \"5\", \"x\": \"caf\xe9\"}");
        QTest::newRow("cut short") << QByteArray("{\"maxdata\": \"5\", \"autosh");
        QTest::newRow("nested 100000 deep") << QByteArray(100000, '[') + QByteArray(100000, ']');
        QTest::newRow("empty") << QByteArray();
    }

    void damaged_file_recovers_the_last_good() {
        QFETCH(QByteArray, damage);
        write_input(R"({"maxdata": "400", "edge_auto_hide": false})");
        QCOMPARE(load()["maxdata"], Json("400"));
        QVERIFY(QFile::exists(path() + ".last-good"));
        write_input(damage);
        qInstallMessageHandler(capture_warnings);
        const Json data = load();
        qInstallMessageHandler(nullptr);
        QCOMPARE(data["maxdata"], Json("400"));
        QCOMPARE(data["edge_auto_hide"], Json(false));
        // The damaged file is kept aside, the good settings are back in place.
        QCOMPARE(QDir(dir_.filePath(QStringLiteral("data")))
                     .entryList({QStringLiteral("setting.ini.bad-*")})
                     .size(),
                 1);
        QVERIFY(read_all(path()).contains("\"maxdata\": \"400\""));
        QVERIFY(g_warnings.last().contains(QStringLiteral("已从上次完好的设置恢复")));
    }

    // What Python's json module writes for special numbers is read as numbers; only the
    // member concerned falls back to its default, the rest of the file stays.
    void special_numbers_are_values_data() {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QString>("maxdata");
        QTest::newRow("NaN") << QByteArray("NaN") << "100";
        QTest::newRow("Infinity") << QByteArray("Infinity") << "9223372036854775807";
        QTest::newRow("-Infinity") << QByteArray("-Infinity") << "100";  // below 1: invalid
        QTest::newRow("beyond double") << QByteArray("1e309") << "9223372036854775807";
    }

    void special_numbers_are_values() {
        QFETCH(QByteArray, number);
        QFETCH(QString, maxdata);
        write_input("{\"autoshow\": false, \"maxdata\": " + number + ", \"note\": \"NaN\"}");
        const Json data = load();
        QCOMPARE(QString::fromStdString(data["maxdata"].get<std::string>()), maxdata);
        QCOMPARE(data["autoshow"], Json(false));
        QCOMPARE(data["note"], Json("NaN"));  // a text stays a text
        QVERIFY(QDir(dir_.filePath(QStringLiteral("data")))
                    .entryList({QStringLiteral("setting.ini.bad-*")})
                    .isEmpty());
    }

    // A complete file is not written again at start: nothing to lose when the disk is full.
    void complete_file_is_not_rewritten() {
        load();
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        file.close();
        const QByteArray before = read_all(path());
        load();
        QCOMPARE(read_all(path()), before);
        QCOMPARE(QFileInfo(path()).lastModified(), old);
    }

#ifdef Q_OS_UNIX
    // The disk refuses the bytes (a file-size limit, as a full disk does): the old file
    // stays whole, and the load still returns what it holds.
    void refused_write_keeps_the_old_file() {
        write_input(R"({"maxdata": "300"})");  // incomplete: the load wants to rewrite it
        const QByteArray before = read_all(path());
        struct rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previous = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = old;
        tiny.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        qInstallMessageHandler(capture_warnings);
        const Json data = load();
        const bool written =
            settings::write_settings_file(path().toStdString(), settings::DEFAULT_SETTINGS);
        qInstallMessageHandler(nullptr);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, previous);
        QVERIFY(!written);
        QCOMPARE(data["maxdata"], Json("300"));
        QCOMPARE(read_all(path()), before);
        QVERIFY(!g_warnings.isEmpty());
        QVERIFY(g_warnings.first().contains(QStringLiteral("原文件保持不变")));
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(dir_.filePath(QStringLiteral("data"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("setting.ini")});
    }
#endif

    void unwritable_folder_still_returns_defaults() {
        // A path whose folder cannot be created: the load still returns complete settings.
        const QString blocker = dir_.filePath(QStringLiteral("blocker"));
        write_all(blocker, "file, not a folder");
        qInstallMessageHandler(capture_warnings);
        const Json data = settings::_load_settings_file(
            (blocker + QStringLiteral("/data/setting.ini")).toStdString());
        qInstallMessageHandler(nullptr);
        QCOMPARE(data["maxdata"].get<std::string>(), std::string("100"));
        QVERIFY(!g_warnings.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
