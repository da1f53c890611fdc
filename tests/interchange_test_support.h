/// Layouts the interchange tests run through the real engines: every bundled layout and two
/// synthetic ones that hold every byte 1..255, holes on every level, CapsLock on keys whose
/// Lower and Upper are no case pair and off on keys with cased letters.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "interchange/layout_chars.h"
#include "layout_source_fixture.h"
#include "support/test_support.h"

struct NamedLayout {
  std::string name;  // fit for an XKB name and a file name
  LayoutImage layout;
};

inline LayoutImage emptyLayout(const char* title) {
  LayoutImage layout;
  std::memset(&layout, 0, sizeof layout);
  setLayoutName(layout.header, title);
  layout.header.altUpperMode = ALTUPPER_SHIFT;
  layout.header.switchKeyShifts = DEFAULT_SWITCH_SHIFTS;
  layout.header.switchKeyScan = DEFAULT_SWITCH_SCAN;
  return layout;
}

// Bytes 1..192 in slot order; CapsLock 1, 0 and 2 (levels 1 and 2 only) by turns.
inline LayoutImage lowBytesLayout() {
  LayoutImage layout = emptyLayout("LOW.KBD");
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    KeyRecord& key = layout.table.keys[slot];
    key.capsLock = static_cast<BYTE>(slot % 3 == 0 ? 1 : slot % 3 == 1 ? 0 : 2);
    for (std::size_t level = 0; level < KEY_CHARS; ++level) key.chars[level] = static_cast<BYTE>(1 + slot * 4 + level);
  }
  return layout;
}

// Bytes 193..255, then keys chosen for Caps Lock and holes.
inline LayoutImage highBytesLayout() {
  LayoutImage layout = emptyLayout("HIGH.KBD");
  struct Special {
    BYTE capsLock;
    BYTE chars[KEY_CHARS];
  };
  const Special SPECIAL[] = {
      {0, {'a', 'B', 0x84, 0x8E}},   // cased letters, Caps Lock off: a B ä Ä stay
      {1, {0x82, '2', 0, 0x90}},     // é 2 with CapsLock: no case pair; hole on level 3
      {1, {'1', '!', '@', '#'}},     // digits with CapsLock
      {1, {0, 'Q', 0, 'q'}},         // holes on levels 1 and 3
      {1, {0xD5, 'I', 0xE1, 0}},     // ı I ß: beyond Latin-1 on a CapsLock key
      {0, {0, 0, 0, 0xC4}},          // only AltUpper
      {1, {'x', 'X', 0x87, 0x80}},   // x X ç Ç
      {0, {0xE1, '?', '\\', 0xA8}},  // ß ? \ ¿ without CapsLock
      {0, {0, 0, 0, 0}},             // nothing at all
  };
  BYTE next = 193;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    KeyRecord& key = layout.table.keys[slot];
    if (next != 0) {
      key.capsLock = slot % 2;
      for (BYTE& c : key.chars) c = next == 0 ? 0 : next++;  // stops after 255
      continue;
    }
    const Special& special = SPECIAL[slot % std::size(SPECIAL)];
    key.capsLock = special.capsLock;
    std::memcpy(key.chars, special.chars, KEY_CHARS);
  }
  return layout;
}

// Every bundled layout (build/layouts/*.KBD), the two synthetic ones and the source fixture (a
// name with quotes and a backslash, SwitchKey Alt+Shift+F11, odd header values).
inline std::vector<NamedLayout> layoutsUnderTest() {
  std::vector<NamedLayout> layouts = {{"tw-low", lowBytesLayout()}, {"tw-high", highBytesLayout()}, {"tw-fixture", {}}};
  layoutFromBytes(fixtureBytes(), layouts.back().layout);
  for (const auto& entry : std::filesystem::directory_iterator(builtFile("layouts"))) {
    if (entry.path().extension() != ".KBD") continue;
    NamedLayout named;
    named.name = "tw-" + entry.path().stem().string();
    if (!layoutFromBytes(readFileBytes(entry.path()), named.layout)) continue;
    layouts.push_back(named);
  }
  return layouts;
}

// The character that a level of a key should type: 0 for none.
inline char32_t expectedCharacter(const KeyRecord& key, std::size_t level) { return cp850ToUnicode(key.chars[level]); }
