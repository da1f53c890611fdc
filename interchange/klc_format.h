/// Windows keyboard layout sources (.klc, the input of Microsoft's Keyboard Layout Creator):
/// written as UTF-16LE with a byte order mark and CRLF line ends, every section MSKLC expects,
/// the four levels as shift states 0, 1, 6 and 7; read back strictly (UTF-16 or UTF-8).
#pragma once
#include <xkbcommon/xkbcommon-compose.h>

#include <string>
#include <string_view>
#include <vector>

#include "layout/unicode_layout.h"

struct KlcFile {
  std::string bytes;               // UTF-16LE, byte order mark first
  std::vector<std::string> notes;  // what the file holds otherwise than the layout does, one text each
};

// The .klc of a layout. Dead keys get DEADKEY tables of what they compose to through compose
// (null: only the dead key before space). A character beyond the Basic Multilingual Plane,
// which MSKLC takes only as two UTF-16 units, is written as a LIGATURE of them and noted.
KlcFile writeKlc(const UnicodeLayout& layout, xkb_compose_table* compose);

struct KlcError {
  int line = 0;  // from 1; 0 when the file as a whole is refused
  std::string message;
};

// Reads a .klc (UTF-16LE or BE with a byte order mark, UTF-16LE without one, or UTF-8 with or
// without one; comments after // or ;). The settings no .klc holds (AltUpper, SwitchKey) are
// those of every imported layout.
bool readKlc(std::string_view bytes, UnicodeLayout& layout, KlcError& error);
