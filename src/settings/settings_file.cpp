#include "settings/settings_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "core/json_parse.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/secrets.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace settings {
namespace {

bool is_zero_number(const Json& v) {
    return v.is_number() && v.get<double>() == 0.0;
}

bool is_empty_container(const Json& v) {
    return (v.is_array() || v.is_object()) && v.empty();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Keeps the newest BAD_COPIES_KEPT copies of unusable settings files beside `path` and
// removes older ones (a file damaged again and again would otherwise fill the folder).
// Their stamps sort as text in the order they were made.
void prune_bad_copies(const std::string& path) {
    const QFileInfo file(q(path));
    const QRegularExpression copy(QStringLiteral("^") +
                                  QRegularExpression::escape(file.fileName()) +
                                  QStringLiteral("\\.bad-\\d{8}-\\d{6}-\\d{3}(-\\d+)?$"));
    QStringList copies;
    for (const QString& name : file.dir().entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (copy.match(name).hasMatch())
            copies << name;
    }
    std::sort(copies.begin(), copies.end(), [](const QString& a, const QString& b) {
        // "...-zzz" before "...-zzz-2": compare the stamps, then the counters as numbers.
        const QString sa = a.section(QStringLiteral(".bad-"), -1),
                      sb = b.section(QStringLiteral(".bad-"), -1);
        const QString ta = sa.left(19), tb = sb.left(19);
        if (ta != tb)
            return ta < tb;
        return sa.mid(20).toInt() < sb.mid(20).toInt();
    });
    for (int i = 0; i + BAD_COPIES_KEPT < copies.size(); ++i) {
        if (!file.dir().remove(copies.at(i)))
            qCWarning(lcSettings).noquote() << QStringLiteral("旧的设置文件副本无法删除：%1")
                                                   .arg(file.dir().filePath(copies.at(i)));
    }
}

// Keeps a copy of a settings file that could not be used, so nothing the user wrote is lost.
// Returns false when the file could be neither moved aside nor copied: it must then stay
// as it is.
bool keep_bad_copy(const std::string& path, const QString& reason) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString bad = q(path) + QStringLiteral(".bad-") + stamp;
    for (int n = 2; QFileInfo::exists(bad); ++n)
        bad = q(path) + QStringLiteral(".bad-%1-%2").arg(stamp).arg(n);
    // Moving needs no read access to the file, so even an unreadable one is kept.
    const bool kept = QFile::rename(q(path), bad) || QFile::copy(q(path), bad);
    if (kept) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("设置文件无法读取，已改用默认设置：%1（%2）；原文件已另存为 %3")
                   .arg(q(path), reason, bad);
    } else {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("设置文件无法读取，本次使用默认设置且不改动该文件：%1（%2）")
                   .arg(q(path), reason);
    }
    if (kept)
        prune_bad_copies(path);
    return kept;
}

}  // namespace

Json make_default_plugins() {
    return Settings().to_json()["plugins"];
}

Json make_default_settings() {
    return Settings().to_json();
}

bool _as_bool(const Json& value, bool def) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_null())
        return def;
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string()) {
        const std::string s = core::strip_lower(value.get<std::string>());
        static const char* const yes[] = {"true", "1", "yes", "y", "on", "开启", "开", "是"};
        static const char* const no[] = {"false", "0", "no", "n", "off", "关闭", "关", "否"};
        for (const char* t : yes)
            if (s == t)
                return true;
        for (const char* t : no)
            if (s == t)
                return false;
    }
    return def;
}

long long _as_int(const Json& value, long long def) {
    if (value.is_null() || is_zero_number(value) || is_empty_container(value))
        return def;
    if (value.is_boolean())
        return value.get<bool>() ? 1 : def;
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<unsigned long long>();
        return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX
                                                              : static_cast<long long>(u);
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d))
            return def;
        if (d >= 9.2e18)
            return LLONG_MAX;
        if (d <= -9.2e18)
            return LLONG_MIN;
        return static_cast<long long>(d);
    }
    if (value.is_string()) {
        const std::string s = core::strip_space(value.get<std::string>());
        if (s.empty())
            return def;
        size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
        if (i == s.size())
            return def;
        for (size_t j = i; j < s.size(); ++j)
            if (!std::isdigit(static_cast<unsigned char>(s[j])))
                return def;
        // A decimal integer beyond 64 bits is taken at the nearest value that fits.
        return std::strtoll(s.c_str(), nullptr, 10);
    }
    return def;
}

std::string _as_text(const Json& value) {
    if (value.is_null() || is_zero_number(value))
        return "";
    if (value.is_boolean())
        return value.get<bool>() ? "True" : "";
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return value.dump();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string _text_of(const Json& obj, const std::string& key, const std::string& def) {
    if (!obj.is_object())
        return def;
    const auto it = obj.find(key);
    return it == obj.end() ? def : _as_text(*it);
}

Json _ensure_dict(const Json& value) {
    return value.is_object() ? value : Json::object();
}

Json _merge_defaults(const Json& data, const Json& defaults) {
    Json out = data.is_object() ? data : Json::object();
    for (const auto& [key, def] : defaults.items()) {
        if (!out.contains(key))
            out[key] = def;
    }
    for (const char* key : {"grouping", "plugins", "cloud_sync"}) {
        if (!defaults.contains(key))
            continue;
        Json sub = _ensure_dict(out[key]);
        for (const auto& [sub_key, def] : defaults[key].items()) {
            if (!sub.contains(sub_key))
                sub[sub_key] = def;
        }
        out[key] = std::move(sub);
    }
    return out;
}

Json& _coerce_settings_types(Json& data) {
    static const Settings defaults;
    if (!data.is_object())
        data = Json::object();
    for (const KeySpec& key : settings_keys()) {
        Json* holder = &data;
        if (key.section) {
            holder = &data[key.section];
            if (!holder->is_object())
                *holder = Json::object();
        }
        (*holder)[key.name] = coerce_value(key, holder->value(key.name, Json()), key.get(defaults));
    }
    return data;
}

Json _completed_settings(const Json& data) {
    Json out = _merge_defaults(data, DEFAULT_SETTINGS);
    _coerce_settings_types(out);
    return out;
}

std::string protect_password(const std::string& clear) {
    const auto blob = platform::protect_secret(clear);
    if (!blob)
        return {};
    const QByteArray b64 = QByteArray::fromStdString(*blob).toBase64();
    return PROTECTED_MARK + b64.toStdString();
}

std::string unprotect_password(const std::string& stored) {
    if (stored.compare(0, PROTECTED_MARK.size(), PROTECTED_MARK) != 0)
        return stored;
    const QByteArray raw = QByteArray::fromStdString(stored.substr(PROTECTED_MARK.size()));
    const auto decoded =
        QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const auto clear = platform::unprotect_secret(decoded.decoded.toStdString());
    return clear ? *clear : std::string();
}

std::string settings_file_text(const Json& data) {
    Json out = data;
    if (out.is_object()) {
        auto cloud = out.find("cloud_sync");
        if (cloud != out.end() && cloud->is_object() && cloud->contains("password") &&
            (*cloud)["password"].is_string()) {
            const std::string clear = (*cloud)["password"].get<std::string>();
            std::string stored = protect_password(clear);
            if (stored.empty() && !clear.empty()) {
                qCWarning(lcSettings).noquote() << QStringLiteral(
                    "无法加密 WebDAV 密码，密码未写入设置文件（本系统不支持密码保护）");
            }
            (*cloud)["password"] = stored;
        }
    }
    return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts `bytes` in place of the file at once; when any step fails (a full disk) the old file
// stays as it was and the failure is logged.
bool replace_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const auto fail = [&](const QString& why) {
        file.cancelWriting();
        qCWarning(lcSettings).noquote()
            << QStringLiteral("写入设置文件失败，原文件保持不变：%1 %2").arg(path, why);
        return false;
    };
    // Unbuffered, so that a full disk shows at the write and not after the commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
#ifdef Q_OS_UNIX
    // The bytes on the disk before the new file replaces the old one.
    if (::fsync(file.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
#endif
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

}  // namespace

bool write_settings_file(const std::string& path, const Json& data) {
    return replace_file(q(path), QByteArray::fromStdString(settings_file_text(data)));
}

namespace {

// Where the last settings that loaded cleanly are kept.
QString last_good_path(const std::string& path) {
    return q(path) + QStringLiteral(".last-good");
}

// The settings map a file holds; std::nullopt with the reason when it cannot be used.
std::optional<Json> read_settings_map(const QString& path, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    QByteArray raw = file.readAll();
    if (raw.startsWith("\xEF\xBB\xBF"))
        raw.remove(0, 3);
    auto parsed =
        core::parse_json(std::string_view(raw.constData(), static_cast<size_t>(raw.size())));
    if (!parsed) {
        *reason = QStringLiteral("不是有效的 JSON");
        return std::nullopt;
    }
    if (!parsed->is_object()) {
        *reason = QStringLiteral("内容不是 JSON 对象");
        return std::nullopt;
    }
    return parsed;
}

// Turns a protected password into its clear text; returns whether it was in the clear.
bool unprotect_in_place(Json& data) {
    auto cloud = data.find("cloud_sync");
    if (cloud == data.end() || !cloud->is_object())
        return false;
    auto pw = cloud->find("password");
    if (pw == cloud->end() || !pw->is_string())
        return false;
    const std::string stored = pw->get<std::string>();
    *pw = unprotect_password(stored);
    return !stored.empty() && stored.compare(0, PROTECTED_MARK.size(), PROTECTED_MARK) != 0;
}

// The settings file, which holds settings that loaded cleanly, kept byte for byte as the
// last good copy; written only when the copy differs.
void keep_last_good(const std::string& path) {
    const QByteArray current = file_bytes(q(path));
    if (!current.isEmpty() && file_bytes(last_good_path(path)) != current)
        replace_file(last_good_path(path), current);
}

}  // namespace

namespace {

// The limit a map holds, when it is a whole number of at least 1.
std::optional<long long> readable_limit(const Json& map) {
    if (!map.is_object() || !map.contains("maxdata"))
        return std::nullopt;
    const long long n = _as_int(map["maxdata"], 0);
    return n >= 1 ? std::optional<long long>(n) : std::nullopt;
}

// Whether `data`'s limit is one the user chose; an invalid one is replaced by the last good
// copy's (or removed, to be completed from the defaults).
bool settle_limit(Json& data, const std::string& path) {
    const std::optional<long long> limit = readable_limit(data);
    const bool had_good_copy = QFileInfo::exists(last_good_path(path));
    if (limit)
        // A file loaded for the first time with the default limit: made by a start (or
        // copied) beside a history whose size nobody looked at.
        return had_good_copy || *limit != Settings().maxdata;
    QString ignored;
    const std::optional<Json> good = read_settings_map(last_good_path(path), &ignored);
    const long long kept = good ? readable_limit(*good).value_or(0) : 0;
    const QString was = data.contains("maxdata") ? QString::fromStdString(data["maxdata"].dump())
                                                 : QStringLiteral("没有");
    if (kept >= 1) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("设置中的最大保存条数（%1）无效：沿用上次完好的设置 %2")
                   .arg(was)
                   .arg(kept);
        data["maxdata"] = std::to_string(kept);
        return true;
    }
    if (data.contains("maxdata"))
        qCWarning(lcSettings).noquote()
            << QStringLiteral("设置中的最大保存条数（%1）无效，也没有上次完好的设置可沿用")
                   .arg(was);
    if (data.is_object() && data.contains("maxdata"))
        data["maxdata"] = std::to_string(Settings().maxdata);  // in its place in the file
    return false;
}

}  // namespace

Json _load_settings_file(const std::string& path, LoadReport* report) {
    LoadReport ignored_report;
    LoadReport& told = report ? *report : ignored_report;
    const QString qpath = q(path);
    if (!QFileInfo::exists(qpath)) {
        write_settings_file(path, DEFAULT_SETTINGS);
        told.limit_chosen = false;
        return DEFAULT_SETTINGS;
    }

    QString reason;
    std::optional<Json> loaded = read_settings_map(qpath, &reason);
    bool may_write = true;
    bool recovered = false;
    if (!loaded) {
        may_write = keep_bad_copy(path, reason);
        // What loaded cleanly last time, before the defaults: a damaged file must not
        // shrink the history through a default limit.
        QString good_reason;
        loaded = read_settings_map(last_good_path(path), &good_reason);
        recovered = loaded.has_value();
        if (recovered)
            qCWarning(lcSettings).noquote()
                << QStringLiteral("已从上次完好的设置恢复：%1").arg(last_good_path(path));
    }
    Json data = loaded ? *loaded : Json::object();
    const bool clear_password = unprotect_in_place(data);
    const Json as_read = data;
    told.limit_chosen = settle_limit(data, path);
    data = _completed_settings(data);
    // Rewritten only when the text would change: completed, corrected, a password still in
    // the clear, or a file replaced by what could be recovered.
    const bool changed = recovered || !loaded || clear_password || data != as_read;
    const bool written = may_write && changed && write_settings_file(path, data);
    // The file holds good settings when it loaded cleanly and needed no rewrite, or when
    // the rewrite went through; a refused rewrite (a full disk) leaves the copy alone.
    if (loaded && (!changed || written))
        keep_last_good(path);
    return data;
}

}  // namespace settings
