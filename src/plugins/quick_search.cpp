/*
 * Derives the text to search for from a stored record and builds a web address from it.
 * _extract_search_key chooses by record type and then by the shape of the data, while search_url
 * picks a template and puts the key in after percent_encode. The result of search_url is not
 * checked there: is_web_address is the separate test for scheme and host.
 */
#include "plugins/quick_search.h"

#include <QStringList>
#include <QTextDocument>
#include <QUrl>

#include "core/record_text.h"
#include "settings/search_presets.h"

namespace plugins {

QString _extract_search_key(const store::HistoryItem& item) {
    const store::Json& data = item.data;
    if (data.is_null())
        return QString();
    if (item.type == "text")
        return core::value_text(data).trimmed();
    if (item.type == "html") {
        const QString source = core::value_text(data);
        QTextDocument doc;
        doc.setHtml(source);
        return doc.toPlainText().trimmed();
    }
    if (data.is_array())
        return core::item_paths(data).join(QLatin1Char(' ')).trimmed();
    return core::value_text(data).trimmed();
}

QByteArray percent_encode(const QString& key) {
    // Qt leaves exactly the unreserved characters as they are and writes upper-case hex.
    return QUrl::toPercentEncoding(key);
}

bool is_web_address(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString search_url(const settings::PluginSettings& plugins, const QString& key) {
    QString engine = QString::fromStdString(plugins.search_engine).trimmed();
    if (engine.isEmpty())
        engine = QStringLiteral("kivo");
    QString url = QString::fromStdString(plugins.search_template).trimmed();
    // A blank template under "custom" also ends up here, so the preset lookup is then asked for
    // "custom" itself.
    if (url.isEmpty() || engine != QLatin1String("custom"))
        url = QString::fromStdString(
            settings::search_engine_preset(engine.toStdString()).url_template);
    // Encoding comes before the insertion, so a key such as "a&b" goes in as "a%26b" and cannot
    // start another query parameter.
    const QString encoded = QString::fromLatin1(percent_encode(key));
    if (url.contains(QLatin1String("{key}")))
        return url.replace(QLatin1String("{key}"), encoded);
    // A template ending in "/s?x=1" gets "&q=..." and one ending in "/s" gets "?q=...".
    return url + (url.contains(QLatin1Char('?')) ? QLatin1String("&") : QLatin1String("?")) +
           QLatin1String("q=") + encoded;
}

}  // namespace plugins
