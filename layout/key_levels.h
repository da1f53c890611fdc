/// The one reading of a layout's levels: which KeyType a press of a typing key selects, from the
/// modifiers held, Caps Lock and the key's CapsLock value. typewarp-shell types by it, and
/// typewarp-layout's test and how-to-type read layouts by it.
#pragma once
#include "layout/layout_record.h"

// What is held when a typing key is pressed: Shift, the layout's Alt level (Alt in a terminal,
// AltGr on desktops and the console), and whether Caps Lock is on.
struct LevelPress {
  bool shift = false;
  bool level3 = false;
  bool capsLock = false;
};

// The KeyType (KEYTYPE_LOWER..KEYTYPE_ALTUPPER) a press selects on a key whose CapsLock value is
// capsLock: Caps Lock acts as Shift on all four levels (1), on Lower and Upper only
// (CAPSLOCK_LEVELS_1_2), or not at all.
int keyTypeOfPress(std::uint8_t capsLock, const LevelPress& press);
