/// What the user's session is, as the desktop and console commands ask it: whether the process
/// runs as root, and whether its terminal is a Linux virtual terminal.
#pragma once
#include <string>

// True when the effective user is root.
bool runningAsRoot();
// True when the controlling terminal is a Linux virtual terminal (the console's keyboard answers).
bool onVirtualTerminal();
// The resident state's folder ($XDG_RUNTIME_DIR/typewarp, else /tmp/typewarp-UID), as the
// resident library keeps it.
std::string residentStateFolderPath();
