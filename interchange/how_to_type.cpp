/*
 * Finds the presses that type a character by working out the whole layout once. The constructor
 * files each plain character under its code point, then plays every dead key followed by every
 * base key through the Compose table and files what comes out. howToType then only looks
 * characters up and formats the ways found. The ways of a character stand in the order they were
 * added, so the passes must keep single presses before sequences.
 */
#include "interchange/how_to_type.h"

#include <cstdio>

#include "layout/dead_keys.h"
#include "layout/layout_source.h"
#include "text/cp850.h"

namespace {

// The presses of one key, fewest modifiers first: plain, Shift, AltGr, Shift+AltGr.
constexpr LevelPress LEVEL_PRESSES[] = {
    {false, false, false}, {true, false, false}, {false, true, false}, {true, true, false}};

// keyType counts from 1, so key type 3 is the key's cells[2].
struct KeyPress {
  TypingPress press;
  LayoutCell cell;
  int keyType;
};

// Every press of the 48 keys that gives a cell, with that cell, in press order.
std::vector<KeyPress> keyPresses(const UnicodeLayout& layout) {
  std::vector<KeyPress> presses;
  for (const LevelPress& level : LEVEL_PRESSES) {
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      const UnicodeKey& key = layout.keys[slot];
      const int keyType = keyTypeOfPress(key.capsLock, level);
      const LayoutCell cell = key.cells[keyType - 1];
      if (cell != NO_CHARACTER) presses.push_back({{false, slot, level.shift, level.level3}, cell, keyType});
    }
  }
  return presses;
}

std::string cellText(LayoutCell cell) {
  // A dead key cell is no character to encode, so it must be caught before encodeUtf8.
  if (isDeadKeyCell(cell)) return describeCell(cell);
  return cell == U' ' ? "space" : encodeUtf8(static_cast<char32_t>(cell));
}

std::string codeText(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

}  // namespace

TypingWays::TypingWays(const UnicodeLayout& layout, const std::string& locale) {
  const std::vector<KeyPress> presses = keyPresses(layout);
  // The space bar is not one of the 48 slots and is added by hand, ahead of any key that also
  // types a space.
  ways_[U' '].push_back({{{false, SPACE_BAR, false, false}}, "the space bar"});
  std::vector<KeyPress> bases;
  for (const KeyPress& press : presses) {
    if (isDeadKeyCell(press.cell)) continue;
    ways_[static_cast<char32_t>(press.cell)].push_back({{press.press}, "level " + std::to_string(press.keyType)});
    bases.push_back(press);
  }
  bases.push_back({{false, SPACE_BAR, false, false}, U' ', KEYTYPE_LOWER});
  // Empty at first: typeLayoutCell takes the pointer by reference and has to fill it, since
  // cancel() is called through it right after.
  std::unique_ptr<DeadKeys> deadKeys;
  for (const KeyPress& dead : presses) {
    if (!isDeadKeyCell(dead.cell)) continue;
    for (const KeyPress& base : bases) {
      std::u32string typed;
      typeLayoutCell(deadKeys, locale, dead.cell, typed);
      typeLayoutCell(deadKeys, locale, base.cell, typed);
      // Drops a sequence still waiting for more keys, so that the next pair starts afresh.
      deadKeys->cancel();
      if (typed.size() != 1) continue;
      // A key that composes nothing is typed after the accent: that is no way to type it.
      ways_[typed[0]].push_back({{dead.press, base.press}, cellText(dead.cell) + " then " + cellText(base.cell)});
    }
  }
}

const std::vector<TypingWay>& TypingWays::of(char32_t c) const {
  // Static, because a reference to it is returned; looking up with find leaves the map as it is.
  static const std::vector<TypingWay> NONE;
  const auto found = ways_.find(c);
  return found == ways_.end() ? NONE : found->second;
}

std::string howToType(const TypingWays& ways, const std::u32string& text, std::size_t& missing) {
  std::string report;
  std::u32string done;
  missing = 0;
  for (char32_t c : text) {
    // Each character is reported once, where it first appears: "abca" gives a, b and c.
    if (done.find(c) != std::u32string::npos) continue;
    done += c;
    // A control character leaves the first column empty, since a tab or line feed printed there
    // would break the tab-separated columns.
    const std::string head = (c == U' '  ? std::string("space")
                              : c < U' ' ? std::string("")
                                         : encodeUtf8(c)) +
                             "\t" + codeText(c) + "\t";
    if (ways.of(c).empty()) {
      ++missing;
      report += head + "not typed by this layout\n";
    }
    for (const TypingWay& way : ways.of(c)) {
      std::string presses;
      for (const TypingPress& press : way.presses) presses += (presses.empty() ? "" : " ") + pressText(press);
      report += head + presses + "\t" + way.how + "\n";
    }
  }
  return report;
}
