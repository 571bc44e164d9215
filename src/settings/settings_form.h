// What the settings window shows and saves, without its widgets: the choices of the hotkey
// page and how a stored hotkey selects them, the plug-ins map, and the settings map a save
// writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/settings_file.h"

namespace settings {

// The modifier combinations of the hotkey page, "windows(⊞)" standing for "super".
const std::vector<std::string>& HOTKEY_MODIFIER_CHOICES();
// The 80 keys of the hotkey page.
const std::vector<std::string>& HOTKEY_KEY_CHOICES();
// The entries of the "最大保存条数" box.
const std::vector<std::string>& MAXDATA_CHOICES();

struct HotkeyChoice {
    int modifier = 0;  // index into HOTKEY_MODIFIER_CHOICES
    int key = 0;       // index into HOTKEY_KEY_CHOICES
};
// The choices a stored hotkey selects (the first of each list for anything else).
HotkeyChoice hotkey_choice(const Json& stored);
// "当前设置：Win + V" for the shown modifier text and key text.
std::string hotkey_preview(const std::string& modifier_text, const std::string& key_text);
// The token list saved for the shown modifier text and key text.
Json hotkey_tokens(const std::string& modifier_text, const std::string& key_text);

// The URL template of a preset engine key (the default engine's for an unknown key).
std::string engine_template(const std::string& engine);

struct PluginsForm {
    bool quick_search = true;
    std::string search_engine;    // the selected preset key
    std::string search_template;  // the template field's text
    bool ai_clean = true;
    bool super_mailmerge = true;
};
// The saved `plugins` map, its keys in their order.
Json plugins_map(const PluginsForm& form);

// The controls of the settings window as a save reads them.
struct SettingsForm {
    std::string maxdata;
    bool autoshow = true;
    bool close_without_exit = true;
    bool edge_auto_hide = true;
    bool format_status = false;
    bool show_image_list = false;
    bool quick_delete_list = true;
    bool quick_search_button = true;
    bool excel_copy_as_text = true;
    bool grouping_enable = true;
    std::string hotkey_modifier;  // the shown texts of the hotkey page
    std::string hotkey_key;
    PluginsForm plugins;
    // The cloud page's map; none while the window has no cloud page (the loaded one stays).
    std::optional<Json> cloud_sync;
};
// The map a save writes: exactly the keys the window knows, `edge_hotzone_px` carried over
// from `loaded`, everything else of `loaded` dropped.
Json saved_settings(const Json& loaded, const SettingsForm& form);

}  // namespace settings
