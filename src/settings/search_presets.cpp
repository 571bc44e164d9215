/*
 * Holds one fixed table of web-search engines and looks entries up in it by key, handing out
 * references into that table.
 */
#include "settings/search_presets.h"

namespace settings {

const std::vector<SearchEnginePreset>& SEARCH_ENGINE_PRESETS() {
    // Built on the first call, so start-up initialisers such as DEFAULT_SETTINGS, which reach it
    // through PluginSettings, find it filled.
    static const std::vector<SearchEnginePreset> presets = {
        {"kivo", "澜钥搜索（so.lanyao.example）",
         "https://so.lanyao.example/search/more.html?type=11&key={key}&se=2"},
        {"bing", "必应", "https://www.bing.com/search?q={key}"},
        {"baidu", "百度", "https://www.baidu.com/s?wd={key}"},
        {"google", "Google", "https://www.google.com/search?q={key}"},
        {"sogou", "搜狗", "https://www.sogou.com/web?query={key}"},
        {"custom", "自定义", "https://search.example.org/search?q={key}"},
    };
    return presets;
}

const SearchEnginePreset& search_engine_preset(const std::string& key) {
    const auto& presets = SEARCH_ENGINE_PRESETS();
    for (const auto& p : presets)
        if (p.key == key)
            return p;
    // Needs "kivo" to stay first; matching is exact, so "Bing" also ends here.
    return presets.front();
}

}  // namespace settings
