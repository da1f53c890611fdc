/// Writing a layout as an XKB symbols file for libxkbcommon and xkbcomp: four levels with AltGr
/// for level 3, any character and dead key, key types chosen so that Caps Lock acts exactly as
/// the key's CapsLock value says, and the SwitchKey, when it is Shift+Fn, bound to switching back
/// to the desktop's first layout.
#pragma once
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <string_view>

#include "layout/layout_source.h"

// Key types used for the 48 keys.
constexpr const char* XKB_TYPE_CAPS = "FOUR_LEVEL_ALPHABETIC";          // Caps Lock acts as Shift
constexpr const char* XKB_TYPE_CAPS_1_2 = "FOUR_LEVEL_SEMIALPHABETIC";  // the same on levels 1 and 2 only
constexpr const char* XKB_TYPE_PLAIN = "FOUR_LEVEL";                    // no character Caps Lock could change
constexpr const char* XKB_TYPE_NO_CAPS = "FOUR_LEVEL_PLUS_LOCK";        // Caps Lock held off a cased character

// The keysym of a cell: the dead key's, or the character's (its Unicode keysym where XKB has no
// name); XKB_KEY_NoSymbol for no character.
xkb_keysym_t cellKeysym(LayoutCell cell);

// The key type that makes Caps Lock act on the key exactly as its CapsLock value says.
const char* xkbKeyType(const UnicodeKey& key);
const char* xkbKeyType(const KeyRecord& key);

// True when the layout's SwitchKey can be bound in XKB (Shift with one function key).
bool xkbBindsSwitchKey(std::uint8_t switchKeyShifts, std::uint8_t switchKeyScan);
bool xkbBindsSwitchKey(const LayoutHeader& header);

// The symbols file; name is the layout's XKB name, used in the file's comment and description.
std::string writeXkbSymbols(const UnicodeLayout& layout, std::string_view name);
std::string writeXkbSymbols(const LayoutImage& layout, std::string_view name);

// A name fit for a file and for XKB: 1..64 of A-Z a-z 0-9 _ -, not starting with "-".
bool validXkbName(std::string_view name);
