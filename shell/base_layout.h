/// The keyboard underneath a typewarp-shell session: the layout through which the characters a
/// legacy terminal sends are read as keys, chosen from the option, TYPEWARP_BASE, the system's
/// keyboard configuration or US, and read from a layout file or an XKB layout.
#pragma once
#include <string>
#include <string_view>

#include "layout/layout_record.h"

// The environment entry that names the base (what an SSH user sets on the far side).
constexpr const char* BASE_VARIABLE = "TYPEWARP_BASE";
// The system's keyboard configuration (Debian's, which localectl also writes).
constexpr const char* SYSTEM_KEYBOARD_FILE = "/etc/default/keyboard";

// Which base a session uses and why; an empty name is the US legends.
struct BaseChoice {
  std::string name;    // a layout file, a bundled layout's name, or an XKB layout "de", "fr(bepo)"
  std::string reason;  // "--base", "TYPEWARP_BASE", "/etc/default/keyboard", "default"
};

// In order: the option, TYPEWARP_BASE, the system's keyboard configuration (its text, when the
// session is local: no SSH connection), then US. Null or empty values count as not given.
BaseChoice chooseBase(const char* option, const char* variable, const char* sshConnection,
                      std::string_view keyboardFile);

// The XKB layout that a keyboard configuration file names (XKBLAYOUT and XKBVARIANT, the first
// of each list): "de", "fr(bepo)"; empty when it names none.
std::string keyboardFileLayout(std::string_view text);

// Reads a base: the US legends for an empty name, a layout file when the name is a path (holds a
// "/") or a bundled layout's name, else an XKB layout by name; never a file of the current folder.
// False with a message in error when it is none of them.
bool readBase(const std::string& name, KeyTable& table, std::string& error);
