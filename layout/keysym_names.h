/// Keysyms by name and of a character, through libxkbcommon opened when first needed: a layout
/// source names its dead keys by keysym, and a program that only loads a layout should not load
/// libxkbcommon at every start for the few sources that hold one.
#pragma once
#include <cstddef>
#include <cstdint>

#include <xkbcommon/xkbcommon.h>

// xkb_keysym_from_name (no flags); XKB_KEY_NoSymbol when there is none or no libxkbcommon.
xkb_keysym_t keysymFromName(const char* name);
// xkb_keysym_get_name: the name's length, or -1 when there is none.
int keysymName(xkb_keysym_t keysym, char* buffer, std::size_t size);
// xkb_utf32_to_keysym; XKB_KEY_NoSymbol when there is none.
xkb_keysym_t keysymOfCharacter(std::uint32_t c);
