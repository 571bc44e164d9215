// A record's payload as text: what the clipboard, the list rows and the selection
// operations make of a stored value.
#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace core {

using Json = nlohmann::ordered_json;

// A value as text: a text as itself, anything else in its JSON form ("" for no value).
QString value_text(const Json& value);
// The paths a record holds: a single path text or a list of them (none for no value).
QStringList item_paths(const Json& data);

}  // namespace core
