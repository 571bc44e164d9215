// What the settings window shows and saves, without its widgets: the choices of the hotkey
// page and how a stored hotkey selects them, and how a save keeps the plug-ins.
#pragma once

#include <string>
#include <vector>

#include "settings/settings.h"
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

// The plug-ins as a save keeps them: an empty engine is the default one, the template is
// trimmed, and an empty template is the engine's own.
PluginSettings saved_plugins(PluginSettings plugins);

}  // namespace settings
