/// Layouts the interchange tests run through the real engines: every bundled layout and two
/// synthetic ones that hold every byte 1..255, holes on every level, CapsLock on keys whose
/// Lower and Upper are no case pair and off on keys with cased letters.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "layout/layout_chars.h"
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
    key.capsLock = static_cast<std::uint8_t>(slot % 3 == 0 ? 1 : slot % 3 == 1 ? 0 : 2);
    for (std::size_t level = 0; level < KEY_CHARS; ++level)
      key.chars[level] = static_cast<std::uint8_t>(1 + slot * 4 + level);
  }
  return layout;
}

// Bytes 193..255, then keys chosen for Caps Lock and holes.
inline LayoutImage highBytesLayout() {
  LayoutImage layout = emptyLayout("HIGH.KBD");
  struct Special {
    std::uint8_t capsLock;
    std::uint8_t chars[KEY_CHARS];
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
  std::uint8_t next = 193;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    KeyRecord& key = layout.table.keys[slot];
    if (next != 0) {
      key.capsLock = slot % 2;
      for (std::uint8_t& c : key.chars) c = next == 0 ? 0 : next++;  // stops after 255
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

// A layout of several scripts and planes, marks and dead keys, with every Caps Lock value, as
// its source says it (keys not named are empty).
inline constexpr const char* SCRIPTS_SOURCE_KEYS =
    "AE01 1      !      ¹      ¡          0 0\n"
    "AD01 я      Я      ё      Ё          1 0\n"  // Cyrillic, Caps Lock on all levels
    "AD02 ς      Σ      α      Α          2 0\n"  // Greek, Caps Lock on levels 1 and 2
    "AD03 e      E      €      U+1F600    2 0\n"  // beyond the Basic Multilingual Plane
    "AD04 ש      ת      中     文         0 0\n"  // Hebrew and CJK
    "AD05 dead_acute dead_circumflex dead_diaeresis dead_abovering 0 0\n"
    "AD06 a      A      U+0301 U+0308     1 0\n"  // combining marks
    "AD07 u      U      dead_greek dead_caron 1 0\n"
    "AC01 ф      Ф      none   none       1 0\n";

inline UnicodeLayout scriptsLayout() {
  std::string text = "name \"Scripts \xC3\xA9 \xD1\x8F\"\naltupper Alt+Shift\nswitchkey Shift+F9\n";
  text += SCRIPTS_SOURCE_KEYS;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const std::string name(keySlotName(slot));
    if (text.find("\n" + name + " ") == std::string::npos) text += name + " none none none none 0 0\n";
  }
  UnicodeLayout layout;
  SourceError error;
  EXPECT_TRUE(readLayoutSource(text, layout, error)) << error.line << ": " << error.message;
  return layout;
}
