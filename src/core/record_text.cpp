/*
 * Turns stored JSON values into Qt text, singly or as a list with one entry per array element.
 */
#include "core/record_text.h"

namespace core {

QString value_text(const Json& value) {
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // With replace, invalid UTF-8 inside the value becomes a substitute character instead of
    // throwing.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QStringList item_paths(const Json& data) {
    QStringList paths;
    if (data.is_array()) {
        for (const auto& p : data)
            paths << value_text(p);
    } else if (!data.is_null()) {
        paths << value_text(data);
    }
    return paths;
}

}  // namespace core
