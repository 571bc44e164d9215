// The process and its place: where it runs from, where its data may go, the console it
// writes to, the files it creates, and the memory it gives back.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// Absolute path of the running executable (UTF-8), or "" when the system cannot tell.
std::string executable_path();

// The per-user folder for the program's data when its own folder cannot hold it:
// $XDG_DATA_HOME/lyclip (else ~/.local/share/lyclip) on Linux, %LOCALAPPDATA%\lyclip on
// Windows; "" when the system names no such place. Nothing is created.
std::string per_user_data_dir();
// Whether the current user may create files in the folder `dir` (UTF-8).
bool folder_is_writable(const std::string& dir);
// Writes UTF-8 text to the standard output (or error). On Windows a program without a
// console of its own writes to the console it was started from, if any, as UTF-16 so that
// every language shows; a stream sent to a file or pipe gets the UTF-8 bytes.
void write_console(bool to_error, const std::string& utf8);
// Windows: lets the process this one is about to ask (the running instance) bring its
// window to the front, which the system's foreground lock would otherwise keep behind.
// Nothing elsewhere.
void allow_foreground_for_others();

// Files and folders the process creates from now on are readable by the user alone
// (POSIX: umask 077); existing ones keep their modes. Nothing elsewhere.
void make_created_files_private();

// Windows, deployed layout: points QT_QPA_PLATFORM_PLUGIN_PATH (and QT_PLUGIN_PATH) at the
// first of platforms, Qt5\plugins\platforms, plugins\platforms beside the executable that
// holds qwindows.dll, each variable only when it is not set. Returns the folder, or "".
std::string _ensure_qt_platform_plugin_path();

// Gives memory the process does not use back to the system; true when the system took it.
bool trim_working_set();
// Makes the allocator give large blocks back to the system as soon as they are freed (a
// copy of megabytes would otherwise leave its memory with the process); called once at
// start.
void return_large_blocks();

}  // namespace platform
