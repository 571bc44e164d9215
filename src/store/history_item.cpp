/*
 * Turns a record's payload into stored text and back: encoding walks the value recursively into
 * one string, and decoding wraps text it cannot parse in a JSON string.
 */
#include "store/history_item.h"

#include "core/json_parse.h"

namespace store {
namespace {

// The library's dump() without indentation puts no space after separators, so containers are
// written here and only keys and scalars go through it: {"a":[1,2]} comes out as {"a": [1, 2]}.
void dump_compact(const Json& v, std::string& out) {
    if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first)
                out += ", ";
            first = false;
            dump_compact(e, out);
        }
        out += ']';
    } else if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : v.items()) {
            if (!first)
                out += ", ";
            first = false;
            // Invalid UTF-8 becomes U+FFFD here; the default handler would throw.
            out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            dump_compact(value, out);
        }
        out += '}';
    } else {
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

std::string encode_data(const Json& data) {
    std::string out;
    dump_compact(data, out);
    return out;
}

Json decode_data(const std::string& text) {
    // Too deeply nested counts as not JSON: shown as the text it is.
    auto parsed = core::parse_json(text);
    if (!parsed)
        return Json(text);
    return std::move(*parsed);
}

}  // namespace store
