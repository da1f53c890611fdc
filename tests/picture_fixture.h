/// A layout for picture and view tests: US letters and digits, CapsLock on the letters (one
/// key with the value 2), a key with no characters and a key with control bytes.
#pragma once
#include <cstring>

#include "layout/layout_record.h"

// Slots with something other than plain US characters.
constexpr std::size_t FIXTURE_CONTROL_SLOT = 35;  // Alt 0x01, AltUpper 0x1B
constexpr std::size_t FIXTURE_CAPS2_SLOT = 36;    // capsLock 2
constexpr std::size_t FIXTURE_EMPTY_SLOT = 47;    // all four characters 0
constexpr std::size_t FIXTURE_ACCENT_SLOT = 14;   // e: Alt 0x82, AltUpper 0x90

inline KeyTable fixtureKeyTable() {
  struct Run {
    std::size_t firstSlot;
    const char* lower;
    const char* upper;
    std::size_t capsKeys;  // how many keys from firstSlot have capsLock 1
  };
  static const Run RUNS[] = {
      {0, "1234567890-=", "!@#$%^&*()_+", 0}, {12, "qwertyuiop[]", "QWERTYUIOP{}", 10},
      {24, "asdfghjkl;'", "ASDFGHJKL:\"", 9}, {35, "`\\", "~|", 0},
      {37, "zxcvbnm,./", "ZXCVBNM<>?", 7},
  };
  KeyTable table;
  std::memset(&table, 0, sizeof table);
  for (const Run& run : RUNS) {
    for (std::size_t i = 0; run.lower[i] != 0; ++i) {
      KeyRecord& key = table.keys[run.firstSlot + i];
      key.opaque = static_cast<std::uint8_t>(run.firstSlot + i);
      key.capsLock = i < run.capsKeys ? 1 : 0;
      key.chars[0] = static_cast<std::uint8_t>(run.lower[i]);
      key.chars[1] = static_cast<std::uint8_t>(run.upper[i]);
    }
  }
  table.keys[FIXTURE_CONTROL_SLOT].chars[2] = 0x01;
  table.keys[FIXTURE_CONTROL_SLOT].chars[3] = 0x1B;
  table.keys[FIXTURE_CAPS2_SLOT].capsLock = 2;
  table.keys[FIXTURE_ACCENT_SLOT].chars[2] = 0x82;
  table.keys[FIXTURE_ACCENT_SLOT].chars[3] = 0x90;
  return table;
}
