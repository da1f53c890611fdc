/// What the interchange formats share: character descriptions for reports, the default settings
/// of new layouts; with code page 850 as Unicode (platform/) and the key slots (layout/).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "interchange/layout_source.h"
#include "layout/key_slots.h"
#include "platform/cp850.h"

// XKB keycodes are the Linux ones plus this.
constexpr unsigned XKB_KEYCODE_OFFSET = 8;

// "U+00E9 é" for reports: the code point, then the character itself when it is printable.
std::string describeCharacter(char32_t c);

// The settings every imported or new layout gets: AltUpper with Alt+Shift, SwitchKey Shift+F9.
constexpr BYTE DEFAULT_SWITCH_SHIFTS = SWITCH_SHIFT;
constexpr BYTE DEFAULT_SWITCH_SCAN = 0x43;  // F9

// Fills the header's name field with up to 14 characters of text (code page 850 bytes).
void setLayoutName(LayoutHeader& header, std::string_view name);
