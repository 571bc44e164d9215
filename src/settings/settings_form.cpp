/*
 * Translates between the hotkey and plug-in values kept in the settings and the texts and list
 * positions a settings window shows. A stored hotkey becomes two list indexes through
 * hotkey_choice; the chosen texts go back through hotkey_tokens, or through hotkey_preview for
 * display. Both directions rely on one label for "super" and on the key being the last token. The
 * choice lists are built once, on first use, and shared by reference.
 */
#include "settings/settings_form.h"

#include <algorithm>

#include "core/text.h"
#include "platform/hotkey_tokens.h"
#include "settings/search_presets.h"
#include "settings/settings.h"

namespace settings {
namespace {

const std::string WINDOWS = "windows(⊞)";

// A value that is not in the list gives 0, the same as the first entry, so callers cannot tell the
// two apart.
int index_of(const std::vector<std::string>& list, const std::string& value) {
    const auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again; `from` must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

const std::vector<std::string>& HOTKEY_MODIFIER_CHOICES() {
    static const std::vector<std::string> choices = {
        WINDOWS, "ctrl", "alt", "shift", "ctrl alt", "ctrl shift", "alt shift", "ctrl alt shift"};
    return choices;
}

const std::vector<std::string>& HOTKEY_KEY_CHOICES() {
    static const std::vector<std::string> choices = [] {
        std::vector<std::string> keys;
        for (char c = 'a'; c <= 'z'; ++c)
            keys.emplace_back(1, c);
        for (char c = '0'; c <= '9'; ++c)
            keys.emplace_back(1, c);
        for (const char* k : {"space", "enter", "tab", "esc", "backspace", "delete", "insert", "up",
                              "down", "left", "right", "home", "end", "pageup", "pagedown"})
            keys.emplace_back(k);
        for (int f = 1; f <= 24; ++f)
            keys.push_back("f" + std::to_string(f));
        return keys;
    }();
    return choices;
}

const std::vector<std::string>& MAXDATA_CHOICES() {
    // Keep these ascending and numeric: fit_limit_to_history parses them in turn and takes the
    // first that is large enough.
    static const std::vector<std::string> choices = {"10",  "100", "200",  "300",
                                                     "400", "500", "1000", "3000"};
    return choices;
}

HotkeyChoice hotkey_choice(const Json& stored) {
    const std::vector<std::string> tokens = platform::_normalize_hotkey_tokens(stored);
    std::string modifier;
    // Every token but the last belongs to the modifier: ctrl, shift, x gives "ctrl shift" (index
    // 5) and key "x" (index 23). Comparing i + 1 keeps an empty list from wrapping below zero.
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        modifier += (i ? " " : "") + tokens[i];
    std::string key =
        tokens.empty() ? std::string() : core::lower_ascii(core::strip_space(tokens.back()));
    if (key.empty())
        key = "v";
    if (modifier == "super")
        modifier = WINDOWS;
    return HotkeyChoice{index_of(HOTKEY_MODIFIER_CHOICES(), modifier),
                        index_of(HOTKEY_KEY_CHOICES(), key)};
}

std::string hotkey_preview(const std::string& modifier_text, const std::string& key_text) {
    // Passing through "super" lets both the list label and a plain "super" end as "Win".
    const std::string shown =
        replace_all(replace_all(modifier_text, WINDOWS, "super"), "super", "Win");
    return "当前设置：" + shown + " + " + upper_ascii(key_text);
}

Json hotkey_tokens(const std::string& modifier_text, const std::string& key_text) {
    Json tokens = Json::array();
    const std::string modifiers = core::strip_space(replace_all(modifier_text, WINDOWS, "super"));
    size_t start = 0;
    while (start <= modifiers.size()) {
        const size_t end = modifiers.find(' ', start);
        const std::string piece =
            modifiers.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Doubled spaces or an empty modifier text give empty pieces, which must not become
        // tokens.
        if (!piece.empty())
            tokens.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The key goes last because hotkey_choice reads the last token as the key.
    tokens.push_back(core::strip_space(key_text));
    Json normalised = Json::array();
    for (const std::string& t : platform::_normalize_hotkey_tokens(tokens))
        normalised.push_back(t);
    return normalised;
}

std::string engine_template(const std::string& engine) {
    return search_engine_preset(engine).url_template;
}

PluginSettings saved_plugins(PluginSettings p) {
    // The engine is settled first, since an empty template is filled from that engine's preset.
    if (p.search_engine.empty())
        p.search_engine = PluginSettings().search_engine;
    p.search_template = core::strip_space(p.search_template);
    if (p.search_template.empty())
        p.search_template = engine_template(p.search_engine);
    return p;
}

}  // namespace settings
