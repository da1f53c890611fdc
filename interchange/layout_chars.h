/// What the interchange formats share: a layout's code page 850 characters as Unicode, and the
/// 48 key slots as Linux keycodes (from layout/key_slots.h).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "interchange/layout_source.h"
#include "layout/key_slots.h"

// XKB keycodes are the Linux ones plus this.
constexpr unsigned XKB_KEYCODE_OFFSET = 8;

// The Unicode character of a code page 850 byte as a layout types it: 0x01..0x1F and 0x7F are
// control characters, 0xF0 the soft hyphen, 0xFF the no-break space; 0 for byte 0.
char32_t cp850ToUnicode(BYTE b);

// "U+00E9 é" for reports: the code point, then the character itself when it is printable.
std::string describeCharacter(char32_t c);

// The settings every imported or new layout gets: AltUpper with Alt+Shift, SwitchKey Shift+F9.
constexpr BYTE DEFAULT_SWITCH_SHIFTS = SWITCH_SHIFT;
constexpr BYTE DEFAULT_SWITCH_SCAN = 0x43;  // F9

// Fills the header's name field with up to 14 characters of text (code page 850 bytes).
void setLayoutName(LayoutHeader& header, std::string_view name);
