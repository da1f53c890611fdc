/// Reading a layout from XKB: the named layout is compiled by libxkbcommon, and the keysyms of
/// the 48 keys on levels 1 to 4 become code page 850 characters; what code page 850 lacks is
/// reported, key by key.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "interchange/layout_chars.h"
#include "interchange/xkb_session.h"

// A layout as XKB names it: "de", or "de(nodeadkeys)" with a variant.
struct XkbLayoutName {
  std::string layout;
  std::string variant;
};

// Parses "LAYOUT" or "LAYOUT(VARIANT)"; false when the text is not of that form.
bool parseXkbLayoutName(std::string_view text, XkbLayoutName& name);
std::string xkbLayoutLabel(const XkbLayoutName& name);

// A character of the XKB layout that the imported layout does not keep.
struct LostCharacter {
  std::size_t slot;
  int level;            // 1..4
  xkb_keysym_t keysym;  // the keysym on that level
  char32_t character;   // its Unicode character, or 0 when it has none
};
// "AD03 level 3: U+20AC € (EuroSign) is not in code page 850".
std::string describeLostCharacter(const LostCharacter& lost);

struct XkbImport {
  LayoutImage layout;
  std::vector<LostCharacter> lost;
  std::size_t characters = 0;  // the places (key and level) of the XKB layout that type something
};

// The name field given to a layout imported from XKB: "DE.KBD", "US-INTL.KBD" (14 characters at most).
std::string importedLayoutName(const XkbLayoutName& name);

// Compiles the layout with the session's include paths and reads it. False with a message in
// error when the layout or variant is unknown or does not compile.
bool importXkbLayout(XkbSession& session, const XkbLayoutName& name, XkbImport& result, std::string& error);

// Reads a compiled keymap's first layout into result (the name field is left empty).
void importXkbKeymap(xkb_keymap* keymap, XkbImport& result);
