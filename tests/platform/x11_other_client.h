// A second X client for the tests, kept apart from Qt's headers (Xlib's macros clash).
#pragma once

// Grabs Ctrl+Alt+`key` on the root window from a connection of its own; returns the
// connection, to be closed with release_other_client.
void* grab_in_other_client(const char* key);
void release_other_client(void* connection);
