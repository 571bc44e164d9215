// Per-user folders on Linux, following the XDG base-directory rules.
#pragma once

#include <string>

namespace platform {

// $XDG_CONFIG_HOME/lyclip, else ~/.config/lyclip; "" when no home folder is known.
std::string user_config_dir();
// $XDG_RUNTIME_DIR when it is a folder of ours, else a private folder under /tmp.
std::string user_runtime_dir();
// Creates `dir` (and missing parents) and makes sure that it is ours and closed to others.
bool ensure_private_dir(const std::string& dir);
// Where the XDG autostart entry of the program lives.
std::string autostart_entry_path();

}  // namespace platform
