/// What the interchange formats share: the settings of new layouts, layout titles, the fitted
/// 306-byte image; with the key slots (layout/) and code page 850 (platform/).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "layout/key_slots.h"
#include "layout/layout_source.h"
#include "text/cp850.h"

// XKB keycodes are the Linux ones plus this.
constexpr unsigned XKB_KEYCODE_OFFSET = 8;

// The settings every imported or new layout gets: AltUpper with Alt+Shift, SwitchKey Shift+F9.
constexpr std::uint8_t DEFAULT_SWITCH_SHIFTS = SWITCH_SHIFT;
constexpr std::uint8_t DEFAULT_SWITCH_SCAN = 0x43;  // F9

// The layout's name as UTF-8 text for comments and descriptions: a name a 306-byte file can hold
// as that file's programs show it (glyphs, up to the first zero byte, 14 bytes at most), else the
// name up to its first U+0000 with control characters as ?.
std::string layoutTitle(const UnicodeLayout& layout);

// The 306-byte layout nearest to a Unicode layout, for the programs that read only those: the
// projection, with CapsLock 2 (levels 1 and 2 only) written as 1, since those programs know Caps
// Lock on a whole key or not at all. lost lists the cells code page 850 cannot hold.
LayoutImage fittedImage(const UnicodeLayout& layout, std::vector<ProjectionLoss>& lost);

// "AD03 level 3: U+20AC € (EuroSign) is not in code page 850".
std::string describeProjectionLoss(const ProjectionLoss& loss);

// Fills the header's name field with up to 14 characters of text (code page 850 bytes).
void setLayoutName(LayoutHeader& header, std::string_view name);
