/// The entry point of libtypewarp-session.so, which holds typewarp-shell's session (the relay,
/// the key filter, the base layout and what they load: libxkbcommon, the X server's keymap, the
/// terminal libraries), for the program to open on every run but a prompt's --indicator.
#pragma once

constexpr const char* SESSION_MODULE_FILE = "libtypewarp-session.so";
constexpr const char* SESSION_MAIN_ENTRY = "typewarpShellMain";

extern "C" {
// The whole program over the command line: options, the session, its exit status.
using SessionMainEntry = int (*)(int argc, char** argv);
}
