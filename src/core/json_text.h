// A JSON value as text the way the settings and clipboard rules name it: a text as itself,
// true/false as "True"/"False", no value as "None", anything else in compact JSON form.
// Qt-free and header-only, so that the platform layer can use it too.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace core {

inline std::string json_text(const nlohmann::ordered_json& v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "True" : "False";
    if (v.is_null())
        return "None";
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace core
