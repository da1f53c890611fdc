/*
 * Compiles a named XKB layout and reads its first four levels, slot by slot, into a code page 850
 * layout image. A level that types something ends up either as a byte in the key or as an entry in
 * the lost list, so the caller can report what was dropped. Caps Lock behaviour is not read from
 * type names but tried out on a state with the lock set. The layout name is written last, because
 * reading the keymap clears the whole image.
 */
#include "interchange/xkb_import.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cctype>
#include <cstring>

#include "platform/cp850.h"

namespace {

// A dead key becomes its spacing accent; code page 850 decides afterwards whether it is kept.
struct DeadKeyAccent {
  xkb_keysym_t keysym;
  char32_t accent;
};
constexpr DeadKeyAccent DEAD_KEY_ACCENTS[] = {
    {XKB_KEY_dead_grave, U'`'},          {XKB_KEY_dead_acute, U'\u00B4'},
    {XKB_KEY_dead_circumflex, U'^'},     {XKB_KEY_dead_tilde, U'~'},
    {XKB_KEY_dead_macron, U'\u00AF'},    {XKB_KEY_dead_breve, U'\u02D8'},
    {XKB_KEY_dead_abovedot, U'\u02D9'},  {XKB_KEY_dead_diaeresis, U'\u00A8'},
    {XKB_KEY_dead_abovering, U'\u02DA'}, {XKB_KEY_dead_doubleacute, U'\u02DD'},
    {XKB_KEY_dead_caron, U'\u02C7'},     {XKB_KEY_dead_cedilla, U'\u00B8'},
    {XKB_KEY_dead_ogonek, U'\u02DB'},    {XKB_KEY_dead_iota, U'\u037A'},
};

// The Unicode character a keysym types, its spacing accent for a dead key; 0 when none.
char32_t keysymCharacter(xkb_keysym_t keysym) {
  // Dead keys are looked up first, since libxkbcommon gives them no character. One that is not in
  // the table, such as dead_belowdot, therefore yields 0 and is reported as lost.
  for (const DeadKeyAccent& dead : DEAD_KEY_ACCENTS) {
    if (dead.keysym == keysym) return dead.accent;
  }
  return xkb_keysym_to_utf32(keysym);
}

constexpr int IMPORTED_LEVELS = static_cast<int>(KEY_CHARS);
// The level (counted from 0) that Shift selects.
constexpr xkb_level_index_t SHIFT_LEVEL = 1;

}  // namespace

// Splits at the first parenthesis: in "de(nodeadkeys)", 14 characters with the parenthesis at 2,
// the variant is the 10 from position 3. "de()" fails on its empty variant and "de(a)(b)" on the
// parentheses inside it. name is overwritten in most failing cases too, so use it only after true.
bool parseXkbLayoutName(std::string_view text, XkbLayoutName& name) {
  auto valid = [](std::string_view part) {
    if (part.empty()) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    }
    return true;
  };
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) {
    name = {std::string(text), ""};
    return valid(text);
  }
  if (text.back() != ')') return false;
  name = {std::string(text.substr(0, open)), std::string(text.substr(open + 1, text.size() - open - 2))};
  return valid(name.layout) && valid(name.variant);
}

std::string xkbLayoutLabel(const XkbLayoutName& name) {
  return name.variant.empty() ? name.layout : name.layout + "(" + name.variant + ")";
}

std::string describeLostCharacter(const LostCharacter& lost) {
  char keysymName[64];
  if (xkb_keysym_get_name(lost.keysym, keysymName, sizeof keysymName) < 0) std::strcpy(keysymName, "?");
  std::string text = std::string(keySlotName(lost.slot)) + " level " + std::to_string(lost.level) + ": ";
  if (lost.character == 0) return text + "keysym " + keysymName + " types no character";
  return text + describeCharacter(lost.character) + " (" + keysymName + ") is not in code page 850";
}

// The cut comes after .KBD is added: de(nodeadkeys) makes 17 characters, of which the first
// LAYOUT_NAME_CHARS stay.
std::string importedLayoutName(const XkbLayoutName& name) {
  std::string text = name.layout + (name.variant.empty() ? "" : "-" + name.variant);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return (text + ".KBD").substr(0, LAYOUT_NAME_CHARS);
}

void importXkbKeymap(xkb_keymap* keymap, XkbImport& result) {
  // Clears what an earlier import left in result, so the same object can be used again.
  std::memset(&result.layout, 0, sizeof result.layout);
  result.lost.clear();
  result.characters = 0;
  result.layout.header.altUpperMode = ALTUPPER_SHIFT;
  result.layout.header.switchKeyShifts = DEFAULT_SWITCH_SHIFTS;
  result.layout.header.switchKeyScan = DEFAULT_SWITCH_SCAN;

  // Caps Lock locked: an alphabetic key moves to its Shift level.
  XkbStatePtr capsState(xkb_state_new(keymap));
  const xkb_mod_index_t caps = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CAPS);
  // Sets Caps Lock as a locked modifier, with nothing held. A keymap without that modifier leaves
  // the state neutral, and no key is then marked.
  if (capsState && caps != XKB_MOD_INVALID) xkb_state_update_mask(capsState.get(), 0, 0, 1u << caps, 0, 0, 0);

  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    KeyRecord& key = result.layout.table.keys[slot];
    const xkb_keycode_t keycode = slotLinuxKeycode(slot) + XKB_KEYCODE_OFFSET;
    for (int level = 0; level < IMPORTED_LEVELS; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count =
          xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, static_cast<xkb_level_index_t>(level), &syms);
      // A level the key does not have, or one set to VoidSymbol, is empty by design: neither
      // counted nor lost.
      if (count <= 0 || syms[0] == XKB_KEY_VoidSymbol) continue;
      // Counted before conversion, so the total is the kept characters plus the lost ones.
      ++result.characters;
      // Several keysyms on one level cannot fit a single byte; they count as no character, and the
      // first is reported.
      const char32_t c = count == 1 ? keysymCharacter(syms[0]) : 0;
      // Control characters stand for themselves, as in a layout's bytes.
      const int b = c == 0 ? -1 : c < 0x20 || c == 0x7F ? static_cast<int>(c) : cp850FromUnicode(c);
      // Byte 0 means an empty place, so only positive values are stored: é becomes 0x82, while the
      // euro sign, absent from code page 850, goes to the lost list. Levels are reported from 1,
      // hence level + 1.
      if (b > 0) {
        key.chars[level] = static_cast<BYTE>(b);
      } else {
        result.lost.push_back({slot, level + 1, syms[0], c});
      }
    }
    // Under the lock, a key of an alphabetic type moves from level 0 to level 1; a key whose type
    // ignores Lock stays at 0 and keeps CapsLock 0.
    if (capsState && xkb_state_key_get_level(capsState.get(), keycode, 0) == SHIFT_LEVEL) key.capsLock = 1;
  }
}

bool importXkbLayout(XkbSession& session, const XkbLayoutName& name, XkbImport& result, std::string& error) {
  // Drops messages of earlier compiles, so that the first line quoted below belongs to this
  // layout.
  session.clearLog();
  XkbKeymapPtr keymap(session.compile(name.layout, name.variant));
  if (!keymap) {
    // libxkbcommon's first error says what is missing; the rest is how it gave up.
    const std::string problems = session.problems();
    error = "unknown XKB layout or variant " + xkbLayoutLabel(name);
    if (!problems.empty()) error += " (" + problems.substr(0, problems.find('\n')) + ")";
    return false;
  }
  importXkbKeymap(keymap.get(), result);
  // Has to follow importXkbKeymap, which would wipe the name.
  setLayoutName(result.layout.header, importedLayoutName(name));
  return true;
}
