// One history record and one group, as the store hands them around.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace store {

using Json = nlohmann::ordered_json;

struct HistoryItem {
    long long id = 0;
    int category = 0;        // 0 = history tab, 1 = common phrases
    long long group_id = 0;  // 0 = in no group
    std::string type;        // "text", "html", "image", "file", "fold" or "ff"
    Json data;               // the payload: a text, or a list of paths
    std::string icon;
    std::string isTop = "False";  // pinned only when exactly "True"
    std::string createTime;
    std::string updateTime;

    bool is_top() const { return isTop == "True"; }
};

struct GroupRecord {
    long long id = 0;
    std::string name;
    long long sort = 0;
    std::string createTime;
};

// `data` as stored: compact JSON with ", " and ": " separators, non-ASCII written as itself.
std::string encode_data(const Json& data);
// The stored text decoded; text that is not valid JSON (rows of older versions) is returned
// as a JSON string holding the raw text.
Json decode_data(const std::string& text);

}  // namespace store
