// The global hotkey: registering a combination and recognising its native event.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

// Registers the combination of `tokens` (normalised first) under `hotkey_id`.
Result _register_hotkey(int hotkey_id, const std::vector<std::string>& tokens, WindowHandle hwnd);
void _unregister_hotkey(int hotkey_id, WindowHandle hwnd);
// The hotkey id that a native event of Qt's event filter carries, or 0 when it is none.
int hotkey_id_from_native_event(const char* event_type, void* message);

}  // namespace platform
