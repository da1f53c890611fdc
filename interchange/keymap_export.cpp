#include "interchange/keymap_export.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "interchange/dead_key_chars.h"
#include "interchange/xkb_export.h"
#include "layout/layout_chars.h"
#include "text/code_points.h"

namespace {

// Highest character the console can mark as a letter, so that Caps Lock acts on it.
constexpr char32_t CONSOLE_LETTER_MAX = 0xFF;
// Highest character a console keymap entry holds.
constexpr char32_t CONSOLE_CHARACTER_MAX = 0xFFFF;
// The right Alt key, AltGr on the console.
constexpr unsigned RIGHT_ALT_KEYCODE = 100;
// The planes Caps Lock acts on for CAPSLOCK_LEVELS_1_2.
constexpr std::size_t CAPS_1_2_PLANES = 2;

constexpr const char* COMPOSE_LOCALES[] = {"en_US.UTF-8", "C.UTF-8"};

// The console's dead keys (loadkeys' names) and the accent the kernel combines each with.
struct ConsoleDeadKey {
  xkb_keysym_t keysym;
  const char* name;
  char accent;
};
constexpr ConsoleDeadKey CONSOLE_DEAD_KEYS[] = {
    {XKB_KEY_dead_grave, "dead_grave", '`'},
    {XKB_KEY_dead_acute, "dead_acute", '\''},
    {XKB_KEY_dead_circumflex, "dead_circumflex", '^'},
    {XKB_KEY_dead_tilde, "dead_tilde", '~'},
    {XKB_KEY_dead_diaeresis, "dead_diaeresis", '"'},
    {XKB_KEY_dead_cedilla, "dead_cedilla", ','},
    {XKB_KEY_dead_macron, "dead_macron", '_'},
    {XKB_KEY_dead_breve, "dead_kbreve", 'U'},
    {XKB_KEY_dead_abovedot, "dead_abovedot", '.'},
    {XKB_KEY_dead_abovering, "dead_abovering", '*'},
    {XKB_KEY_dead_doubleacute, "dead_kdoubleacute", '='},
    {XKB_KEY_dead_caron, "dead_kcaron", 'c'},
    {XKB_KEY_dead_ogonek, "dead_kogonek", 'k'},
    {XKB_KEY_dead_iota, "dead_iota", 'i'},
    {XKB_KEY_dead_voiced_sound, "dead_voiced_sound", '#'},
    {XKB_KEY_dead_semivoiced_sound, "dead_semivoiced_sound", 'o'},
    {XKB_KEY_dead_belowdot, "dead_belowdot", '!'},
    {XKB_KEY_dead_hook, "dead_hook", '?'},
    {XKB_KEY_dead_horn, "dead_horn", '+'},
    {XKB_KEY_dead_stroke, "dead_stroke", '-'},
    {XKB_KEY_dead_abovecomma, "dead_abovecomma", ')'},
    {XKB_KEY_dead_abovereversedcomma, "dead_abovereversedcomma", '('},
    {XKB_KEY_dead_doublegrave, "dead_doublegrave", ':'},
    {XKB_KEY_dead_invertedbreve, "dead_invertedbreve", 'n'},
    {XKB_KEY_dead_belowcomma, "dead_belowcomma", ';'},
    {XKB_KEY_dead_currency, "dead_currency", '$'},
    {XKB_KEY_dead_greek, "dead_greek", '@'},
};

const ConsoleDeadKey* consoleDeadKey(LayoutCell cell) {
  for (const ConsoleDeadKey& dead : CONSOLE_DEAD_KEYS) {
    if (isDeadKeyCell(cell) && deadKeySym(cell) == dead.keysym) return &dead;
  }
  return nullptr;
}

bool heldByConsole(LayoutCell cell) {
  return cell == NO_CHARACTER ||
         (isDeadKeyCell(cell) ? consoleDeadKey(cell) != nullptr : cell <= CONSOLE_CHARACTER_MAX);
}

// The planes on which Caps Lock acts on a key.
std::size_t capsPlanes(const UnicodeKey& key) {
  return key.capsLock == 1 ? KEY_CHARS : key.capsLock == CAPSLOCK_LEVELS_1_2 ? CAPS_1_2_PLANES : 0;
}

// A character the console can mark as a letter.
bool consoleLetter(LayoutCell cell) {
  return cell != NO_CHARACTER && !isDeadKeyCell(cell) && cell <= CONSOLE_LETTER_MAX;
}

// Whether a level's entry is marked as a letter: Caps Lock acts there, and both it and the entry
// Caps Lock swaps it with (level 1 with 2, 3 with 4) are such characters. The kernel takes only
// the low byte of the swapped entry, so a capital beyond U+00FF (İ of i) would type another
// character, and an empty one U+0000.
bool markedAsLetter(const UnicodeKey& key, std::size_t level) {
  return level < capsPlanes(key) && consoleLetter(key.cells[level]) && consoleLetter(key.cells[level ^ 1]);
}

std::string entry(LayoutCell cell, bool letter) {
  if (!heldByConsole(cell) || cell == NO_CHARACTER) return "VoidSymbol";
  if (isDeadKeyCell(cell)) return consoleDeadKey(cell)->name;
  return (letter ? "+" : "") + codePointText(cell);
}

// The results most worth a place in the kernel's table: Latin-1 and Latin Extended-A.
constexpr char32_t LATIN_RESULTS_FIRST = 0xA0;
constexpr char32_t LATIN_RESULTS_LAST = 0x17F;

// A compose entry, ordered so that those most typed come first when the kernel's table is too
// small for all: a letter of the layout's keys composed into Latin-1 or Latin Extended-A before
// the rest, then dead keys of the plain and Shift levels before AltGr's, and bases the same way.
struct ComposeEntry {
  bool lesser;  // not a letter composed into Latin-1 or Latin Extended-A
  std::size_t deadLevel;
  std::size_t baseLevel;
  char accent;
  char32_t base;
  char32_t result;
  bool operator<(const ComposeEntry& other) const {
    return std::tie(lesser, deadLevel, baseLevel, accent, base) <
           std::tie(other.lesser, other.deadLevel, other.baseLevel, other.accent, other.base);
  }
};

// A letter has a case: its keysym has another in the other case.
bool isCasedLetter(char32_t c) {
  const xkb_keysym_t keysym = xkb_utf32_to_keysym(c);
  return xkb_keysym_to_upper(keysym) != xkb_keysym_to_lower(keysym);
}

bool isWorthMost(char32_t base, char32_t result) {
  return isCasedLetter(base) && result >= LATIN_RESULTS_FIRST && result <= LATIN_RESULTS_LAST;
}

// What a dead key followed by a base composes to through the table; 0 when nothing (or more than
// one character, or a character the console cannot hold).
char32_t composed(xkb_compose_table* table, xkb_keysym_t dead, char32_t base) {
  const char32_t c = composedCharacter(table, dead, xkb_utf32_to_keysym(base));
  return c <= CONSOLE_CHARACTER_MAX ? c : 0;
}

// Keeps the lowest level something is found on.
template <typename Key>
void noteLevel(std::map<Key, std::size_t>& levels, Key key, std::size_t level) {
  const auto [at, added] = levels.emplace(key, level);
  if (!added) at->second = std::min(at->second, level);
}

// Every dead key of the layout the console has, with every character of the layout it composes with.
std::set<ComposeEntry> composeEntries(const UnicodeLayout& layout, xkb_compose_table* table) {
  std::map<const ConsoleDeadKey*, std::size_t> deadKeys;
  std::map<char32_t, std::size_t> bases;
  for (const UnicodeKey& key : layout.keys) {
    for (std::size_t level = 0; level < KEY_CHARS; ++level) {
      const LayoutCell cell = key.cells[level];
      if (const ConsoleDeadKey* dead = consoleDeadKey(cell)) noteLevel(deadKeys, dead, level);
      if (!isDeadKeyCell(cell) && cell != NO_CHARACTER && cell <= CONSOLE_CHARACTER_MAX)
        noteLevel(bases, static_cast<char32_t>(cell), level);
    }
  }
  std::set<ComposeEntry> entries;
  if (table == nullptr) return entries;
  for (const auto& [dead, deadLevel] : deadKeys) {
    for (const auto& [base, baseLevel] : bases) {
      const char32_t result = composed(table, dead->keysym, base);
      if (result != 0) entries.insert({!isWorthMost(base, result), deadLevel, baseLevel, dead->accent, base, result});
    }
  }
  return entries;
}

std::string composeLine(const ComposeEntry& entry) {
  return "compose " + codePointText(static_cast<unsigned char>(entry.accent)) + " " + codePointText(entry.base) +
         " to " + codePointText(entry.result);
}

std::string notHeldText(std::size_t slot, std::size_t level, LayoutCell cell) {
  return std::string(keySlotName(slot)) + " level " + std::to_string(level + 1) + ": " + describeCell(cell) +
         (isDeadKeyCell(cell) ? " is no dead key of the console" : " is beyond the Basic Multilingual Plane");
}

}  // namespace

XkbComposeTablePtr loadComposeTable(xkb_context* context) {
  for (const char* locale : COMPOSE_LOCALES) {
    XkbComposeTablePtr table(xkb_compose_table_new_from_locale(context, locale, XKB_COMPOSE_COMPILE_NO_FLAGS));
    if (table) return table;
  }
  return nullptr;
}

bool consoleCapsLockHolds(const UnicodeKey& key) {
  const std::size_t planes = capsPlanes(key);
  for (std::size_t level = 0; level < planes; ++level) {
    const LayoutCell cell = key.cells[level];
    if (!isDeadKeyCell(cell) && cell > CONSOLE_LETTER_MAX && heldByConsole(cell)) return false;
  }
  return true;
}

ConsoleKeymap writeConsoleKeymap(const UnicodeLayout& layout, xkb_compose_table* compose) {
  ConsoleKeymap keymap;
  std::string& text = keymap.text;
  text = "# " + layoutTitle(layout) +
         ", a Typewarp layout, written by typewarp-layout to-keymap.\n"
         "# Load it with: loadkeys FILE   (planes: plain, shift, altgr, shift+altgr)\n";
  std::string notes;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    if (!consoleCapsLockHolds(layout.keys[slot])) notes += " " + std::string(keySlotName(slot));
  }
  if (!notes.empty()) text += "# Caps Lock cannot act on characters beyond U+00FF here:" + notes + "\n";
  // No "keymaps" line: with one, loadkeys would drop every plane not named there (Ctrl, Alt),
  // so that Ctrl+C would type nothing. Four entries fill the planes 0 to 3; one fills them all.
  text += "keycode " + std::to_string(RIGHT_ALT_KEYCODE) + " = AltGr\n";
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const UnicodeKey& key = layout.keys[slot];
    text += "keycode " + std::to_string(slotLinuxKeycode(slot)) + " =";
    for (std::size_t level = 0; level < KEY_CHARS; ++level) {
      text += " " + entry(key.cells[level], markedAsLetter(key, level));
      if (!heldByConsole(key.cells[level])) keymap.notHeld.push_back(notHeldText(slot, level, key.cells[level]));
    }
    text += "\n";
  }
  const std::set<ComposeEntry> entries = composeEntries(layout, compose);
  std::size_t written = 0;
  for (const ComposeEntry& entry : entries) {
    const std::string line = composeLine(entry);
    if (written++ < CONSOLE_COMPOSE_MAX) {
      text += line + "\n";
    } else {
      keymap.composeLeftOut.push_back(line);
    }
  }
  return keymap;
}

std::string writeConsoleKeymap(const LayoutImage& layout) {
  return writeConsoleKeymap(unicodeFromImage(layout), nullptr).text;
}
