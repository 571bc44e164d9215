// The web-search engines offered by the quick-search plug-in (the product's own search site
// and the "custom" entry stand on placeholder hosts); the settings file takes its
// default search template from them.
#pragma once

#include <string>
#include <vector>

namespace settings {

struct SearchEnginePreset {
    std::string key;
    std::string label;
    std::string url_template;  // "{key}" stands for the search key
};

// In the order the settings page lists them.
const std::vector<SearchEnginePreset>& SEARCH_ENGINE_PRESETS();

// The preset with this key, or the "kivo" preset when no preset has it.
const SearchEnginePreset& search_engine_preset(const std::string& key);

}  // namespace settings
