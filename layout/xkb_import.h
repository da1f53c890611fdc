/// Reading a layout from XKB: the named layout is compiled by libxkbcommon, and the keysyms of
/// the 48 keys on levels 1 to 4 become Unicode characters and dead keys; what a layout cannot
/// hold (keysyms that type no character, levels beyond the fourth) is reported, key by key.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout_chars.h"
#include "layout/xkb_layout_name.h"
#include "layout/xkb_session.h"

// Why a keysym of the XKB layout is not in the imported layout.
enum class LossReason { NO_CHARACTER, SEVERAL_KEYSYMS, BEYOND_LEVEL_4 };

// A keysym of the XKB layout that the imported layout does not keep.
struct LostCharacter {
  std::size_t slot;
  int level;            // 1..
  xkb_keysym_t keysym;  // the (first) keysym on that level
  LossReason reason;
};
// "AC07 level 3: keysym ISO_Level5_Latch types no character".
std::string describeLostCharacter(const LostCharacter& lost);

struct XkbImport {
  UnicodeLayout layout;
  std::vector<LostCharacter> lost;
  std::size_t characters = 0;  // keysyms on the 48 keys that are not VoidSymbol, kept or lost
};

// The name given to a layout imported from XKB: "DE.KBD", "US-INTL.KBD" (14 characters at most).
std::string importedLayoutName(const XkbLayoutName& name);

// Compiles the layout with the session's include paths and reads it. False with a message in
// error when the layout or variant is unknown or does not compile.
bool importXkbLayout(XkbSession& session, const XkbLayoutName& name, XkbImport& result, std::string& error);

// Reads a compiled keymap's first layout into result (the name is left empty). CapsLock is 1
// where Caps Lock acts as Shift on all levels of the key's type, 2 where it acts on levels 1 and
// 2 only (AltGr keeps its level), else 0.
void importXkbKeymap(xkb_keymap* keymap, XkbImport& result);

// Whether a keysym is a dead key (its XKB name begins with dead_).
bool isDeadKeysym(xkb_keysym_t keysym);
