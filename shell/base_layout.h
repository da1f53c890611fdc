/// The keyboard underneath a typewarp-shell session: the layout through which the characters a
/// legacy terminal sends are read as keys, chosen from the option, TYPEWARP_BASE, the X server's
/// keymap, the system's keyboard configuration or US, and read from a layout file, an XKB layout
/// or the X server; and whether its dead keys hide keys the loaded layout types.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "layout/layout_record.h"
#include "layout/unicode_layout.h"

// The environment entry that names the base (what an SSH user sets on the far side).
constexpr const char* BASE_VARIABLE = "TYPEWARP_BASE";
// The system's keyboard configuration (Debian's, which localectl also writes).
constexpr const char* SYSTEM_KEYBOARD_FILE = "/etc/default/keyboard";
// The reason of a base read from the X server of $DISPLAY.
constexpr const char* X_SERVER_KEYMAP = "the X server's keymap";
// The reason of the US legends when nothing names a base.
constexpr const char* DEFAULT_BASE = "default";

// Which base a session uses and why; an empty name is the US legends (or, from the X server,
// what the server says).
struct BaseChoice {
  std::string name;    // a layout file, a bundled layout's name, or an XKB layout "de", "fr(bepo)"
  std::string reason;  // "--base", "TYPEWARP_BASE", X_SERVER_KEYMAP, "/etc/default/keyboard", DEFAULT_BASE
};

// In order: the option, TYPEWARP_BASE, then, when the session is local (no SSH connection), the
// X server's keymap where there is a display, the system's keyboard configuration (its text);
// then US. Null or empty values count as not given.
BaseChoice chooseBase(const char* option, const char* variable, const char* sshConnection, const char* display,
                      std::string_view keyboardFile);

// The XKB layout that a keyboard configuration file names (XKBLAYOUT and XKBVARIANT, the first
// of each list): "de", "fr(bepo)"; empty when it names none.
std::string keyboardFileLayout(std::string_view text);

// A base read: what the terminal sends for each slot, and where the keyboard has dead keys,
// whose presses a terminal never sees alone (the desktop waits for the next key).
struct BaseLayout {
  KeyTable table{};
  std::array<std::uint8_t, KEY_SLOTS> deadLevels{};  // bit n: level n + 1 is a dead key
  std::string name;                                  // as the start line names it: "us", "de", "./MINE.KBD"
};

// Reads a base: the US legends for an empty name, a layout file when the name is a path (holds a
// "/") or a bundled layout's name, else an XKB layout by name; never a file of the current folder.
// False with a message in error when it is none of them.
bool readBase(const std::string& name, BaseLayout& base, std::string& error);
// Reads the keymap of the X server at display as the base, named as setxkbmap set it.
bool readXServerBase(const char* display, BaseLayout& base, std::string& error);

// One line when the base has dead keys where the loaded layout (named layoutName) types
// characters, naming those keys and the XKB variant without dead keys to choose where there is
// one ("de(nodeadkeys)"); empty otherwise.
std::string deadKeyAdvice(const BaseLayout& base, const UnicodeLayout& loaded, const std::string& layoutName);
