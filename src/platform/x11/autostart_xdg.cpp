// Autostart on Linux: an XDG autostart entry in the user's configuration folder.
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include <cerrno>
#include <cstdio>

#include "platform/session.h"
#include "platform/x11/user_paths.h"

namespace platform {
namespace {

// Turns the program's start at login on and off by writing or deleting one desktop entry, and
// tells whether it is on. The entry's path is a sibling of the configuration folder:
// /home/u/.config/lyclip leads to /home/u/.config/autostart/lyclip.desktop. Without a
// configuration folder the path is empty, which set_autostart reports as an error.
std::string autostart_file() {
    const std::string config = user_config_dir();  // .../lyclip
    if (config.empty())
        return {};
    return config.substr(0, config.rfind('/')) + "/autostart/lyclip.desktop";
}

// The path as an Exec argument: quoted, with the characters the desktop-entry rules
// reserve escaped.
std::string quoted_exec(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        // Two unescaping passes apply to the value, one for strings and one for quoted arguments,
        // so "$" is written as two backslashes and "$".
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += "\\\\";
        // A single percent sign would start a field code such as %f.
        if (c == '%') {
            out += "%%";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string autostart_entry_path() {
    return autostart_file();
}

bool is_autostart_enabled() {
    std::ifstream in(autostart_file());
    if (!in)
        return false;
    std::string line;
    bool exec = false, hidden = false;
    while (std::getline(in, line)) {
        // Five characters are just "Exec=", an entry that starts nothing.
        if (line.rfind("Exec=", 0) == 0 && line.size() > 5)
            exec = true;
        if (line == "Hidden=true")
            hidden = true;
    }
    return exec && !hidden;
}

Result set_autostart(bool enable, const std::string& exe_path) {
    const std::string file = autostart_file();
    if (file.empty())
        return {false, "找不到用户配置文件夹"};
    if (!enable) {
        // An entry that is already gone counts as switched off.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT)
            return {false, "无法删除自启动项"};
        return {true, ""};
    }
    const std::string dir = file.substr(0, file.rfind('/'));
    std::string parent = dir.substr(0, dir.rfind('/'));
    ::mkdir(parent.c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    const std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out)
            return {false, "无法写入自启动项"};
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=澜钥剪贴\n"
            << "Comment=Clipboard history\n"
            << "Exec=" << quoted_exec(exe_path) << "\n"
            << "Terminal=false\n"
            << "X-GNOME-Autostart-enabled=true\n";
        // Flushing here brings a write error, such as a full disk, to light before the rename
        // replaces a working entry.
        if (!out.flush())
            return {false, "无法写入自启动项"};
    }
    // The stream is closed by now, and the rename swaps the whole entry in at once, so a reader
    // never meets a half-written one.
    if (std::rename(tmp.c_str(), file.c_str()) != 0)
        return {false, "无法写入自启动项"};
    return {true, ""};
}

}  // namespace platform
