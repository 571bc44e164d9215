// Quick web search: the search key of a record and the address to open for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "settings/settings.h"
#include "store/history_item.h"

namespace plugins {

// The text a record is searched by: a text trimmed, HTML as its plain text, the elements
// of a list joined by blanks, anything else as its value's text.
QString _extract_search_key(const store::HistoryItem& item);

// UTF-8, every byte but ASCII letters, digits and "_.-~" as %XX with upper-case digits.
QByteArray percent_encode(const QString& key);

// An http or https address with a host: what a search may open.
bool is_web_address(const QUrl& url);

// The search address for `key` under the plug-in settings: the engine's preset template
// (a stored template only for the engine "custom"), "{key}" replaced by the encoded key,
// or "q=<key>" appended to a template without it.
QString search_url(const settings::PluginSettings& plugins, const QString& key);

}  // namespace plugins
