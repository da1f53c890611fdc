/// macOS keyboard layouts (.keylayout, the XML macOS reads from ~/Library/Keyboard Layouts):
/// written with group 126, an id derived from the name, key maps for base, Shift, Caps,
/// Option, Option+Shift and Caps+Option, dead keys as actions with states and terminators;
/// read back (through libxml2) with FILE:LINE errors.
#pragma once
#include <xkbcommon/xkbcommon-compose.h>

#include <string>
#include <string_view>
#include <vector>

#include "layout/unicode_layout.h"

struct KeylayoutFile {
  std::string text;                // UTF-8 XML 1.1
  std::vector<std::string> notes;  // what the file cannot hold, one text each
};

// The .keylayout of a layout; dead keys compose through compose (null: they type only their
// terminator).
KeylayoutFile writeKeylayout(const UnicodeLayout& layout, xkb_compose_table* compose);

// The id macOS files a layout under: negative (group 126), from -32768 to -2, the same for the
// same name and spread over the range for different ones.
int keylayoutId(std::string_view name);

struct KeylayoutError {
  int line = 0;  // from 1; 0 when the file as a whole is refused
  std::string message;
};

// Reads a .keylayout: the 48 keys of the key map set its first layout names, on the key maps
// its modifier map selects for no modifier, Shift, Caps Lock, Option, Option+Shift and Caps
// Lock+Option. The settings no .keylayout holds (AltUpper, SwitchKey) are those of every
// imported layout.
bool readKeylayout(std::string_view text, UnicodeLayout& layout, KeylayoutError& error);
