// from-xkb of every layout and variant the registry lists: each character and dead key the
// compiled keymap types on the 48 keys of its first group, plain, with Shift, AltGr and both, is
// in the result, on its key, unless it lies beyond the fourth level, and then it is named as left
// out.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdio>

#include "interchange/xkb_registry.h"
#include "layout/xkb_import.h"
#include "support/test_support.h"

namespace {

// XKB keycodes of the left Shift and the right Alt (AltGr where the layout has one).
constexpr xkb_keycode_t LEFT_SHIFT = KEY_LEFTSHIFT + XKB_KEYCODE_OFFSET;
constexpr xkb_keycode_t RIGHT_ALT = KEY_RIGHTALT + XKB_KEYCODE_OFFSET;
constexpr xkb_level_index_t IMPORTED_LEVELS = KEY_CHARS;

// What the keymap types on a key with the keys held that are given, and the level it comes from;
// nothing when those keys switch to another group (a second layout is not this one's).
struct Typed {
  xkb_keysym_t keysym;
  xkb_level_index_t level;
};

Typed typedWith(xkb_keymap* keymap, xkb_keycode_t keycode, bool shift, bool altGr) {
  XkbStatePtr state(xkb_state_new(keymap));
  if (shift) xkb_state_update_key(state.get(), LEFT_SHIFT, XKB_KEY_DOWN);
  if (altGr) xkb_state_update_key(state.get(), RIGHT_ALT, XKB_KEY_DOWN);
  if (xkb_state_key_get_layout(state.get(), keycode) != 0) return {XKB_KEY_NoSymbol, 0};
  return {xkb_state_key_get_one_sym(state.get(), keycode), xkb_state_key_get_level(state.get(), keycode, 0)};
}

// The problem with one typed keysym, or "" when the import keeps it (or rightly names it).
std::string checkTyped(const XkbImport& import, std::size_t slot, const Typed& typed) {
  if (typed.keysym == XKB_KEY_NoSymbol || typed.keysym == XKB_KEY_VoidSymbol) return "";
  const LayoutCell cell = isDeadKeysym(typed.keysym) ? deadKeyCell(typed.keysym) : xkb_keysym_to_utf32(typed.keysym);
  if (cell == NO_CHARACTER) return "";  // a keysym that types no character: nothing to keep
  const UnicodeKey& key = import.layout.keys[slot];
  if (std::find(std::begin(key.cells), std::end(key.cells), cell) != std::end(key.cells)) return "";
  const bool named = std::any_of(import.lost.begin(), import.lost.end(), [&](const LostCharacter& lost) {
    return lost.slot == slot && lost.level == static_cast<int>(typed.level) + 1 &&
           lost.reason == LossReason::BEYOND_LEVEL_4;
  });
  if (typed.level >= IMPORTED_LEVELS && named) return "";
  char name[64];
  xkb_keysym_get_name(typed.keysym, name, sizeof name);
  return std::string(keySlotName(slot)) + " level " + std::to_string(typed.level + 1) + ": " + name + " missing";
}

TEST(XkbImport, EveryRegistryLayoutKeepsWhatItTypesOnFourLevels) {
  std::vector<XkbListedLayout> layouts;
  ASSERT_TRUE(listXkbLayouts("", layouts));
  ASSERT_GT(layouts.size(), 500u);
  XkbSession session;
  std::size_t compiled = 0, whole = 0, kept = 0, total = 0;
  for (const XkbListedLayout& listed : layouts) {
    XkbKeymapPtr keymap(session.compile(listed.name.layout, listed.name.variant));
    if (!keymap) continue;  // a registry entry without symbols (listed in the coverage table)
    ++compiled;
    XkbImport import;
    std::string error;
    ASSERT_TRUE(importXkbLayout(session, listed.name, import, error)) << error;
    std::string problems;
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      const xkb_keycode_t keycode = slotLinuxKeycode(slot) + XKB_KEYCODE_OFFSET;
      for (int held = 0; held < 4; ++held) {
        const std::string problem = checkTyped(import, slot, typedWith(keymap.get(), keycode, held & 1, held & 2));
        if (!problem.empty()) problems += " " + problem;
      }
    }
    EXPECT_EQ(problems, "") << xkbLayoutLabel(listed.name);
    whole += import.lost.empty();
    kept += import.characters - import.lost.size();
    total += import.characters;
  }
  EXPECT_GT(compiled, 500u);
  std::printf("%zu layouts and variants, %zu compile, %zu whole; kept %zu of %zu characters\n", layouts.size(),
              compiled, whole, kept, total);
}

}  // namespace
