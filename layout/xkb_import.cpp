#include "layout/xkb_import.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "layout/layout_names.h"

namespace {

constexpr xkb_level_index_t IMPORTED_LEVELS = KEY_CHARS;
// Levels (counted from 0) that Shift and AltGr select.
constexpr xkb_level_index_t SHIFT_LEVEL = 1;
constexpr xkb_level_index_t BASE_LEVEL = 0;
constexpr std::string_view DEAD_KEY_PREFIX = "dead_";
constexpr const char* LEVEL_THREE_MODIFIER = "LevelThree";

constexpr const char* LOSS_TEXTS[] = {" types no character", " is one of several keysyms on one level",
                                      " is beyond level 4"};

// The levels a key reaches with Caps Lock, AltGr and both, to tell how Caps Lock acts on it.
class CapsLockProbe {
 public:
  explicit CapsLockProbe(xkb_keymap* keymap)
      : state_(xkb_state_new(keymap)),
        caps_(maskOf(keymap, XKB_MOD_NAME_CAPS)),
        levelThree_(maskOf(keymap, LEVEL_THREE_MODIFIER)) {}

  std::uint8_t capsLock(xkb_keycode_t keycode) {
    if (!state_ || caps_ == 0 || level(keycode, caps_) != SHIFT_LEVEL) return 0;
    const xkb_level_index_t altGr = level(keycode, levelThree_);
    const bool levelsOneTwoOnly =
        levelThree_ != 0 && altGr != BASE_LEVEL && level(keycode, caps_ | levelThree_) == altGr;
    return levelsOneTwoOnly ? CAPSLOCK_LEVELS_1_2 : 1;
  }

 private:
  static xkb_mod_mask_t maskOf(xkb_keymap* keymap, const char* name) {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << index;
  }
  xkb_level_index_t level(xkb_keycode_t keycode, xkb_mod_mask_t mods) {
    xkb_state_update_mask(state_.get(), mods, 0, 0, 0, 0, 0);
    return xkb_state_key_get_level(state_.get(), keycode, 0);
  }

  XkbStatePtr state_;
  xkb_mod_mask_t caps_;
  xkb_mod_mask_t levelThree_;
};

// The cell of one keysym, or NO_CHARACTER when it types none.
LayoutCell keysymCell(xkb_keysym_t keysym) {
  if (isDeadKeysym(keysym)) return deadKeyCell(keysym);
  return xkb_keysym_to_utf32(keysym);
}

}  // namespace

bool isDeadKeysym(xkb_keysym_t keysym) {
  char name[64];
  return xkb_keysym_get_name(keysym, name, sizeof name) > 0 &&
         std::string_view(name).substr(0, DEAD_KEY_PREFIX.size()) == DEAD_KEY_PREFIX;
}

std::string describeLostCharacter(const LostCharacter& lost) {
  char keysymName[64];
  if (xkb_keysym_get_name(lost.keysym, keysymName, sizeof keysymName) < 0) std::strcpy(keysymName, "?");
  std::string text = std::string(keySlotName(lost.slot)) + " level " + std::to_string(lost.level) + ": ";
  const char32_t c = xkb_keysym_to_utf32(lost.keysym);
  const std::string what = c != 0 ? describeCell(c) + " (" + keysymName + ")" : std::string("keysym ") + keysymName;
  return text + what + LOSS_TEXTS[static_cast<int>(lost.reason)];
}

std::string importedLayoutName(const XkbLayoutName& name) {
  std::string text = name.layout + (name.variant.empty() ? "" : "-" + name.variant);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return (text + ".KBD").substr(0, LAYOUT_NAME_CHARS);
}

void importXkbKeymap(xkb_keymap* keymap, XkbImport& result) {
  result.layout = UnicodeLayout{};
  result.lost.clear();
  result.characters = 0;
  result.layout.altUpperMode = ALTUPPER_SHIFT;
  result.layout.switchKeyShifts = DEFAULT_SWITCH_SHIFTS;
  result.layout.switchKeyScan = DEFAULT_SWITCH_SCAN;
  CapsLockProbe probe(keymap);
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    UnicodeKey& key = result.layout.keys[slot];
    const xkb_keycode_t keycode = slotLinuxKeycode(slot) + XKB_KEYCODE_OFFSET;
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, keycode, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, level, &syms);
      if (count <= 0 || (count == 1 && syms[0] == XKB_KEY_VoidSymbol)) continue;
      const LayoutCell cell = count == 1 ? keysymCell(syms[0]) : NO_CHARACTER;
      // A level beyond the fourth that repeats one of the key's first four (as Caps Lock's own
      // level does in some types) loses nothing.
      if (level >= IMPORTED_LEVELS && cell != NO_CHARACTER &&
          std::find(std::begin(key.cells), std::end(key.cells), cell) != std::end(key.cells)) {
        continue;
      }
      ++result.characters;
      if (cell != NO_CHARACTER && level < IMPORTED_LEVELS) {
        key.cells[level] = cell;
        continue;
      }
      const LossReason reason = level >= IMPORTED_LEVELS ? LossReason::BEYOND_LEVEL_4
                                : count > 1              ? LossReason::SEVERAL_KEYSYMS
                                                         : LossReason::NO_CHARACTER;
      result.lost.push_back({slot, static_cast<int>(level) + 1, syms[0], reason});
    }
    key.capsLock = probe.capsLock(keycode);
  }
}

bool importXkbLayout(XkbSession& session, const XkbLayoutName& name, XkbImport& result, std::string& error) {
  session.clearLog();
  XkbKeymapPtr keymap(session.compile(name.layout, name.variant));
  // XKB's layout names are lower case: RU is ru (a name in capitals is tried as typed first).
  const std::string lower = lowerCase(name.layout);
  if (!keymap && lower != name.layout) {
    session.clearLog();
    keymap.reset(session.compile(lower, name.variant));
  }
  if (!keymap) {
    // libxkbcommon's first error says what is missing (a variant, a file's flaw); the rest is how
    // it gave up. A layout with no symbols file is simply unknown.
    const std::string problems = session.problems();
    error = "unknown XKB layout or variant " + xkbLayoutLabel(name);
    const bool known = session.hasSymbols(name.layout) || session.hasSymbols(lower);
    if (known && !problems.empty()) error += " (" + problems.substr(0, problems.find('\n')) + ")";
    return false;
  }
  importXkbKeymap(keymap.get(), result);
  result.layout.name = importedLayoutName(name);
  return true;
}
