/// The files activation keeps: what a desktop or the console held before (in the user's state
/// folder, $XDG_STATE_HOME/typewarp), and the marker that tells the resident library's toggle to
/// switch the desktop's group too (in the resident state folder).
#pragma once
#include <string>

// $XDG_STATE_HOME/typewarp, else $HOME/.local/state/typewarp; empty when neither is set.
std::string activationStateFolder();

// The marker file: one line, the words the group helper takes before the group ("x11 :0 1",
// "sway /run/user/1000/sway-ipc.sock 1": the session, where it is reached, the added group).
std::string desktopGroupMarkerPath();
constexpr const char* DESKTOP_GROUP_MARKER = "desktop-group";

// Reads a whole regular file of at most 1 MiB; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& text);
// Writes a file whole (staged and renamed into place), making its folder (mode 0700) as needed;
// false with error naming the file and why.
bool writeWholeFile(const std::string& path, const std::string& text, std::string& error);
// Removes a file that is there; true when it is gone.
bool removeKeptFile(const std::string& path);
// Whether a file is there.
bool keptFileExists(const std::string& path);
