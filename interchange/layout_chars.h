/// What the interchange formats share: the 48 key slots as Linux keycodes, characters described
/// for reports, the settings of new layouts.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "layout/layout_source.h"
#include "platform/cp850.h"

// XKB keycodes are the Linux ones plus this.
constexpr unsigned XKB_KEYCODE_OFFSET = 8;

// The Linux keycode of a key slot (2 for slot 0, the 1 key).
unsigned slotLinuxKeycode(std::size_t slot);

// "U+00E9 é" for reports: the code point, then the character itself when it is printable.
std::string describeCharacter(char32_t c);

// The settings every imported or new layout gets: AltUpper with Alt+Shift, SwitchKey Shift+F9.
constexpr BYTE DEFAULT_SWITCH_SHIFTS = SWITCH_SHIFT;
constexpr BYTE DEFAULT_SWITCH_SCAN = 0x43;  // F9

// Fills the header's name field with up to 14 characters of text (code page 850 bytes).
void setLayoutName(LayoutHeader& header, std::string_view name);
