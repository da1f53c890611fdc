/// Helpers for the Layout Editor's tests: key codes as scripted key records, a fixture layout,
/// screen dumps with attributes for golden files, and running a modal step until its keys run out.
#pragma once
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "console/console_io.h"
#include "layout/layout_record.h"
#include "terminal/memory_console.h"
#include "text/cp850.h"

// The screen as text rows, then each row's attributes as runs ("5Fx80"), then the cursor.
inline std::string screenDump(const MemoryConsole& console) {
  std::string dump = console.screenText() + "attributes:\n";
  char run[32];
  for (std::uint16_t row = 0; row < console.rows(); ++row) {
    std::snprintf(run, sizeof run, "%2u:", row);
    dump += run;
    for (std::uint16_t column = 0; column < console.columns();) {
      const std::uint8_t attribute = console.attributeAt(row, column);
      std::uint16_t length = 0;
      while (column < console.columns() && console.attributeAt(row, column) == attribute) {
        ++column;
        ++length;
      }
      std::snprintf(run, sizeof run, " %02Xx%u", attribute, length);
      dump += run;
    }
    dump += "\n";
  }
  std::snprintf(run, sizeof run, "cursor: %u,%u\n", console.cursorRow(), console.cursorColumn());
  return dump + run;
}

// Glyph text of `count` cells from (row, column).
inline std::string cellsText(const MemoryConsole& console, std::uint16_t row, std::uint16_t column, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += cp850Glyph(console.charAt(row, static_cast<std::uint16_t>(column + i)));
  return text;
}

// Attributes of `count` cells from (row, column), two hex digits each.
inline std::string attributesOf(const MemoryConsole& console, std::uint16_t row, std::uint16_t column,
                                std::size_t count) {
  return console.rowAttributes(row).substr(2 * column, 2 * count);
}
inline std::string attributeRun(std::uint8_t attribute, std::size_t count) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", attribute);
  std::string run;
  for (std::size_t i = 0; i < count; ++i) run += hex;
  return run;
}

// Runs a modal step until the scripted keys have run out, leaving the screen as it stands while
// the step waits for its next key. Returns false when the step ended on its own instead.
inline bool runUntilKeysRunOut(const std::function<void()>& step) {
  try {
    step();
  } catch (const KeyScriptExhausted&) {
    return true;
  }
  return false;
}

// The US legends of the 48 slots, lower and upper; slot 47 (the 102-key extra key) is '<' / '>'.
constexpr char FIXTURE_LOWER[] = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./<";
constexpr char FIXTURE_UPPER[] = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?>";
static_assert(sizeof FIXTURE_LOWER == KEY_SLOTS + 1 && sizeof FIXTURE_UPPER == KEY_SLOTS + 1);

// A layout with every field telling: opaque bytes 0x80 + slot, CapsLock 1 on the letters, 2 on
// slot 0 (a value from elsewhere), Alt characters 0xA0 + slot, AltUpper 0xD0 + slot except on
// every fourth slot, which has none.
inline std::string fixtureLayoutBytes() {
  LayoutHeader header{};
  std::memcpy(header.name, "FIXTURE", 7);
  header.altUpperMode = ALTUPPER_SHIFT;
  header.switchKeyShifts = SWITCH_CTRL | SWITCH_ALT;
  header.switchKeyScan = 0x58;  // F12
  KeyTable table{};
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    KeyRecord& key = table.keys[slot];
    const char lower = FIXTURE_LOWER[slot];
    key.opaque = static_cast<std::uint8_t>(0x80 + slot);
    key.capsLock = slot == 0 ? 2 : (lower >= 'a' && lower <= 'z') ? 1 : 0;
    key.chars[0] = static_cast<std::uint8_t>(lower);
    key.chars[1] = static_cast<std::uint8_t>(FIXTURE_UPPER[slot]);
    key.chars[2] = static_cast<std::uint8_t>(0xA0 + slot);
    key.chars[3] = slot % 4 == 0 ? 0 : static_cast<std::uint8_t>(0xD0 + slot);
  }
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(&table), sizeof table);
  return bytes;
}

// Puts a layout's bytes into the working copies, as loading for edit does.
inline void useLayout(WorkingLayout& copies, const std::string& bytes) {
  std::memcpy(&copies.workHeader, bytes.data(), sizeof copies.workHeader);
  std::memcpy(&copies.loadedKeyTable, bytes.data() + sizeof copies.workHeader, sizeof copies.loadedKeyTable);
  copies.workKeyTable = copies.loadedKeyTable;
}
