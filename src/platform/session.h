// The user's session settings: starting at logon, and Explorer's disabled hotkeys (Win+V).
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace platform {

bool is_autostart_enabled();
// Starts the program (`exe_path`, quoted) at logon, or stops doing so.
Result set_autostart(bool enable, const std::string& exe_path);
// Explorer's DisabledHotkeys text; std::nullopt when there is no such setting here.
std::optional<std::string> _get_disabled_hotkeys_text();
// Writes the text, or deletes the value for std::nullopt.
Result _set_disabled_hotkeys_text(const std::optional<std::string>& text);
// Restarts Explorer; false when the commands could not be started.
bool restart_explorer();

}  // namespace platform
