// The settings as the program reads them: one typed value, parsed once from the loaded
// settings map. Its member initialisers are the only copy of every default; the default
// map of the settings file is made from a default-constructed value.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace settings {

using Json = nlohmann::ordered_json;

struct PluginSettings {
    bool quick_search = true;
    std::string search_engine = "kivo";
    std::string search_template;  // the "kivo" preset's template unless set
    bool ai_clean = true;
    bool super_mailmerge = true;

    PluginSettings();
};

// The `plugins` map of the settings file, its keys in their order.
Json plugins_to_json(const PluginSettings& plugins);

struct CloudSettings {
    bool enable = false;
    std::string url = "https://dav.example.com/remote.php/dav/files/user/";
    std::string username = "user";
    std::string password = "tulipa";  // in memory always the clear text
    std::string remote_dir = "/LYclip/";
    std::string last_sync;
    bool verify_ssl = true;
    long long timeout = 20;
};

// The `cloud_sync` map of the settings file, its keys in their order.
Json cloud_to_json(const CloudSettings& cloud);

// The windows that paste with another key than Ctrl+V, by their class (X11's WM_CLASS,
// instance or class name, compared without regard to case): the terminals of Linux
// desktops. The file holds them under `paste_keys` as lists named by the key; a list the
// file gives replaces the default one, and keys this version does not know are kept as the
// user wrote them.
struct PasteKeySettings {
    std::vector<std::string> ctrl_shift_v = {"gnome-terminal-server",
                                             "gnome-terminal",
                                             "kgx",
                                             "org.gnome.Console",
                                             "ptyxis",
                                             "konsole",
                                             "yakuake",
                                             "xfce4-terminal",
                                             "tilix",
                                             "terminator",
                                             "kitty",
                                             "alacritty",
                                             "org.wezfurlong.wezterm",
                                             "wezterm",
                                             "mate-terminal",
                                             "lxterminal",
                                             "qterminal",
                                             "terminology",
                                             "guake",
                                             "tilda",
                                             "sakura",
                                             "foot",
                                             "st-256color",
                                             "deepin-terminal",
                                             "cool-retro-term",
                                             "termite"};
    std::vector<std::string> shift_insert = {"xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode"};
    Json others = Json::object();  // keys this version does not know, as written
};

struct Settings {
    bool autoshow = true;
    bool close_without_exit = true;
    bool edge_auto_hide = true;
    long long edge_hotzone_px = 8;
    bool format_status = false;
    bool excel_copy_as_text = true;
    bool show_image_list = false;
    bool quick_delete_list = true;
    bool quick_search_button = true;
    bool grouping_enable = true;
    PluginSettings plugins;
    Json hotkey = Json::array({"super", "v"});  // token list, normalised where registered
    long long maxdata = 100;
    CloudSettings cloud_sync;
    PasteKeySettings paste_keys;

    // Read but never written: the clipboard debounce, kept within 40..500 ms.
    static constexpr int DEFAULT_CLIP_DEBOUNCE_MS = 120;
    int clip_debounce_ms = DEFAULT_CLIP_DEBOUNCE_MS;

    // Whether the map read held a number or a text under edge_hotzone_px (the settings
    // applied at run time keep the current width otherwise).
    bool edge_hotzone_px_given = false;

    // The typed reading of a settings map (complete or not), by the tolerant readers.
    static Settings from_json(const Json& map);
    // The file's key set for this value, in the order a new file lists them.
    Json to_json() const;
};

// The debounce for a `clip_debounce_ms` value: empty, zero or unreadable gives 120, the
// result is kept within 40..500.
int clip_debounce_ms_from(const Json& value);

}  // namespace settings
