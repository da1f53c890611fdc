/*
 * Writes a keyboard layout as .klc text and parses such text back into a layout. Writing collects
 * UTF-8 lines in a KlcWriter, section after section, converts them at the end, and notes in
 * KlcFile what came out differently. Reading first decodes the bytes to UTF-8, then feeds a
 * KlcReader line by line: a keyword line selects the section, and other lines go to that section's
 * row reader. SHIFTSTATE must come before LAYOUT and LIGATURE, because its rows define the
 * columns. Ligatures and dead key tables are matched only in finish(), once the whole text is
 * read.
 */
#include "interchange/klc_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "interchange/dead_key_chars.h"
#include "layout/key_slots.h"
#include "layout/layout_chars.h"
#include "layout/layout_source.h"
#include "text/utf16.h"

namespace {

// The virtual keys of the US layout, by slot: what Windows' shortcuts (Ctrl+C) look for.
constexpr std::array<std::string_view, KEY_SLOTS> VIRTUAL_KEYS = {
    "1",     "2", "3", "4", "5", "6", "7", "8", "9",         "0",          "OEM_MINUS", "OEM_PLUS",
    "Q",     "W", "E", "R", "T", "Y", "U", "I", "O",         "P",          "OEM_4",     "OEM_6",
    "A",     "S", "D", "F", "G", "H", "J", "K", "L",         "OEM_1",      "OEM_7",     "OEM_3",
    "OEM_5", "Z", "X", "C", "V", "B", "N", "M", "OEM_COMMA", "OEM_PERIOD", "OEM_2",     "OEM_102"};

// The shift state of each level: none, Shift, Ctrl+Alt (AltGr), Shift+Ctrl+Alt.
constexpr std::array<int, KEY_CHARS> SHIFT_STATES = {0, 1, 6, 7};
constexpr std::array<std::string_view, KEY_CHARS> SHIFT_STATE_TITLES = {"", "Shft", "      Ctrl Alt", "Shft  Ctrl Alt"};
// Shift states with Ctrl alone, which a layout leaves to the system.
constexpr int CTRL_STATE = 2, SHIFT_CTRL_STATE = 3;

// The Cap column: CAPLOK (1) makes Caps Lock act on levels 1 and 2, CAPLOKALTGR (4) with it on
// the AltGr levels too.
struct CapsValue {
  std::uint8_t capsLock;
  std::string_view klc;
};
// Searched in both directions, by capsLock when writing and by klc when reading, so neither side
// may hold a value twice. The first entry doubles as the fallback of capsText.
constexpr CapsValue CAPS_VALUES[] = {{0, "0"}, {1, "5"}, {CAPSLOCK_LEVELS_1_2, "1"}};

// Rows MSKLC expects beyond the 48 keys: the space bar and the keypad's decimal key.
constexpr std::string_view EXTRA_ROWS[] = {"39\tSPACE\t\t0\t0020\t0020\t0020\t-1",
                                           "53\tDECIMAL\t\t0\t002e\t002e\t-1\t-1"};

constexpr std::string_view KEY_NAMES[] = {
    "01\tEsc",
    "0e\tBackspace",
    "0f\tTab",
    "1c\tEnter",
    "1d\tCtrl",
    "2a\tShift",
    "36\t\"Right Shift\"",
    "37\t\"Num *\"",
    "38\tAlt",
    "39\tSpace",
    "3a\t\"Caps Lock\"",
    "3b\tF1",
    "3c\tF2",
    "3d\tF3",
    "3e\tF4",
    "3f\tF5",
    "40\tF6",
    "41\tF7",
    "42\tF8",
    "43\tF9",
    "44\tF10",
    "45\tPause",
    "46\t\"Scroll Lock\"",
    "47\t\"Num 7\"",
    "48\t\"Num 8\"",
    "49\t\"Num 9\"",
    "4a\t\"Num -\"",
    "4b\t\"Num 4\"",
    "4c\t\"Num 5\"",
    "4d\t\"Num 6\"",
    "4e\t\"Num +\"",
    "4f\t\"Num 1\"",
    "50\t\"Num 2\"",
    "51\t\"Num 3\"",
    "52\t\"Num 0\"",
    "53\t\"Num Del\"",
    "54\t\"Sys Req\"",
    "57\tF11",
    "58\tF12",
};
// Extended keys share scan codes with the plain ones, hence the separate table: 47 is Num 7 in
// KEY_NAMES and Home here.
constexpr std::string_view EXTENDED_KEY_NAMES[] = {
    "1c\t\"Num Enter\"",
    "1d\t\"Right Ctrl\"",
    "35\t\"Num /\"",
    "37\t\"Prnt Scrn\"",
    "38\t\"Right Alt\"",
    "45\t\"Num Lock\"",
    "46\tBreak",
    "47\tHome",
    "48\tUp",
    "49\t\"Page Up\"",
    "4b\tLeft",
    "4d\tRight",
    "4f\tEnd",
    "50\tDown",
    "51\t\"Page Down\"",
    "52\tInsert",
    "53\tDelete",
    "54\t<00>",
    "56\tHelp",
    "5b\t\"Left Windows\"",
    "5c\t\"Right Windows\"",
    "5d\tApplication",
};

constexpr std::string_view LOCALE_NAME = "en-US";
constexpr std::string_view LOCALE_ID = "00000409";
constexpr std::string_view LANGUAGE_ID = "0409";
constexpr std::string_view LANGUAGE_NAME = "English (United States)";
// MSKLC takes a DLL name of at most eight letters and digits.
constexpr std::size_t DLL_NAME_MAX = 8;
constexpr std::string_view DLL_NAME_DEFAULT = "typewarp";

constexpr char32_t BMP_LAST = 0xFFFF;
constexpr std::string_view NONE_CELL = "-1";
constexpr std::string_view LIGATURE_CELL = "%%";
constexpr char DEAD_MARK = '@';

// %04x pads but does not cut: U+00E9 gives 00e9, while U+1F600 would give five digits, so a
// character beyond BMP_LAST has to be split into UTF-16 units first.
std::string hex4(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(c));
  return text;
}

std::string hex2(unsigned b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

// UTF-8 text as UTF-16LE bytes, a byte order mark first.
std::string utf16leWithBom(std::string_view text) {
  std::string bytes = "\xFF\xFE";
  while (!text.empty()) {
    char32_t c = 0;
    // At least one byte is consumed even when decodeUtf8 reports 0, otherwise the loop would never
    // end.
    const std::size_t used = std::max<std::size_t>(decodeUtf8(text, c), 1);
    for (char16_t unit : utf16Units(c)) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    text.remove_prefix(used);
  }
  return bytes;
}

// The order of the tests matters: a dead key cell is recognised before its value is compared with
// BMP_LAST, so it is written as XXXX@ and not taken for a ligature. U+00E9 gives 00e9; U+1F600
// gives %%, and its units follow in writeLigatures.
std::string cellText(LayoutCell cell) {
  if (cell == NO_CHARACTER) return std::string(NONE_CELL);
  if (isDeadKeyCell(cell)) return hex4(deadKeyCharacter(cell)) + DEAD_MARK;
  return cell > BMP_LAST ? std::string(LIGATURE_CELL) : hex4(cell);
}

std::string_view capsText(std::uint8_t capsLock) {
  for (const CapsValue& value : CAPS_VALUES) {
    if (value.capsLock == capsLock) return value.klc;
  }
  return CAPS_VALUES[0].klc;
}

// The description: the layout's title, with no quotation mark and no control character.
std::string descriptionOf(const UnicodeLayout& layout) {
  std::string text = layoutTitle(layout);
  for (char& c : text) {
    if (c == '"') c = '\'';
    // The cast keeps the bytes of multi-byte UTF-8 characters, which are negative where char is
    // signed, from counting as control characters.
    if (static_cast<unsigned char>(c) < ' ') c = '?';
  }
  return text.empty() ? std::string(DLL_NAME_DEFAULT) : text;
}

// The DLL name: the letters and digits of the title, a letter first.
std::string dllNameOf(const UnicodeLayout& layout) {
  std::string name;
  for (char c : layoutTitle(layout)) {
    const bool ascii = static_cast<unsigned char>(c) < 0x80;
    if (ascii && std::isalnum(static_cast<unsigned char>(c)) && name.size() < DLL_NAME_MAX) name += c;
  }
  // A name that starts with a digit is replaced as a whole: "2 fr" is collected as 2fr and comes
  // out as typewarp.
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return std::string(DLL_NAME_DEFAULT);
  return name;
}

// Collects the lines of the file. Each line gets CRLF, and section() puts a blank line on both
// sides of a heading.
struct KlcWriter {
  std::string text;  // UTF-8 until the end
  void line(std::string_view content = {}) {
    text += content;
    text += "\r\n";
  }
  void section(std::string_view heading) {
    line();
    line(heading);
    line();
  }
};

void writeLayoutRows(KlcWriter& out, const UnicodeLayout& layout, KlcFile& file) {
  // The text after ; is a comment to splitWords as well, so on reading LAYOUT still has no
  // arguments, as SECTIONS demands.
  out.section("LAYOUT\t\t;an extra '@' at the end is a dead key");
  out.line("//SC\tVK_\t\tCap\t0\t1\t6\t7");
  out.line("//--\t----\t\t----\t----\t----\t----\t----");
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const UnicodeKey& key = layout.keys[slot];
    std::string row = hex2(slotScanCode(slot)) + "\t" + std::string(VIRTUAL_KEYS[slot]) + "\t\t" +
                      std::string(capsText(key.capsLock));
    for (LayoutCell cell : key.cells) row += "\t" + cellText(cell);
    out.line(row);
    const bool capsHeld = std::any_of(std::begin(CAPS_VALUES), std::end(CAPS_VALUES),
                                      [&](const CapsValue& value) { return value.capsLock == key.capsLock; });
    if (!capsHeld) {
      file.notes.push_back(std::string(keySlotName(slot)) + ": CapsLock " + std::to_string(key.capsLock) +
                           " acts as 0 and is written as 0");
    }
  }
  for (std::string_view row : EXTRA_ROWS) out.line(row);
}

// Gathers the rows first, so that a layout without characters beyond U+FFFF gets no LIGATURE
// heading. U+1F600 on the first level of the Q key gives the row Q, 0, d83d, de00.
void writeLigatures(KlcWriter& out, const UnicodeLayout& layout, KlcFile& file) {
  std::vector<std::string> rows;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    for (std::size_t level = 0; level < KEY_CHARS; ++level) {
      const LayoutCell cell = layout.keys[slot].cells[level];
      if (isDeadKeyCell(cell) || cell <= BMP_LAST) continue;
      // Mod# is the index of the shift state column, not the shift state itself. It equals the
      // level index here because writeKlc lists one shift state per level, in level order: AltGr
      // is 2, not 6.
      std::string row = std::string(VIRTUAL_KEYS[slot]) + "\t" + std::to_string(level);
      for (char16_t unit : utf16Units(cell)) row += "\t" + hex4(unit);
      rows.push_back(row);
      file.notes.push_back(std::string(keySlotName(slot)) + " level " + std::to_string(level + 1) + ": " +
                           describeCell(cell) +
                           " is beyond the Basic Multilingual Plane: written as a LIGATURE of its two UTF-16 units");
    }
  }
  if (rows.empty()) return;
  out.section("LIGATURE");
  out.line("//VK_\tMod#\tChar0\tChar1");
  out.line("//----\t----\t----\t----");
  for (const std::string& row : rows) out.line(row);
}

void writeDeadKeys(KlcWriter& out, const UnicodeLayout& layout, xkb_compose_table* compose) {
  for (LayoutCell dead : layoutDeadKeys(layout)) {
    out.section("DEADKEY\t" + hex4(deadKeyCharacter(dead)));
    // No blank line inside the block: MSKLC ends the table there.
    const char32_t spacing = deadKeySpacing(dead, compose);
    // The row for the space bar comes from deadKeySpacing; the loop below skips the base space so
    // that it is not written twice.
    if (spacing <= BMP_LAST) out.line("0020\t" + hex4(spacing));
    for (const DeadKeyComposition& entry : deadKeyCompositions(layout, dead, compose)) {
      if (entry.base == ' ' || entry.base > BMP_LAST || entry.result > BMP_LAST) continue;
      out.line(hex4(entry.base) + "\t" + hex4(entry.result));
    }
  }
}

void writeKeyNames(KlcWriter& out, const UnicodeLayout& layout) {
  out.section("KEYNAME");
  for (std::string_view row : KEY_NAMES) out.line(row);
  out.section("KEYNAME_EXT");
  for (std::string_view row : EXTENDED_KEY_NAMES) out.line(row);
  out.section("KEYNAME_DEAD");
  for (LayoutCell dead : layoutDeadKeys(layout)) {
    out.line(hex4(deadKeyCharacter(dead)) + "\t\"" + deadKeyTitle(dead) + "\"");
  }
}

// ---- Reading ----

// UTF-16 in the byte order given, as UTF-8; false on a lone surrogate, with the line it is on.
bool utf16ToUtf8(std::string_view bytes, bool littleEndian, std::string& text, KlcError& error) {
  if (bytes.size() % 2 != 0) {
    error = {0, "odd number of bytes for UTF-16"};
    return false;
  }
  int line = 1;
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    auto unitAt = [&](std::size_t i) {
      const auto lo = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
      const auto hi = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
      return static_cast<char32_t>(hi << 8 | lo);
    };
    char32_t c = unitAt(at);
    if (isHighSurrogate(c) || isLowSurrogate(c)) {
      // The bounds test stands before the second unitAt, which would otherwise read past the end
      // when a high surrogate is the last unit. A low surrogate that comes first is refused too.
      if (!isHighSurrogate(c) || at + 3 >= bytes.size() || !isLowSurrogate(unitAt(at + 2))) {
        error = {line, "a lone UTF-16 surrogate"};
        return false;
      }
      // Steps onto the low surrogate; the loop's own step then moves past it. D83D DE00 becomes
      // the one character U+1F600.
      at += 2;
      c = joinSurrogates(c, unitAt(at));
    }
    if (c == '\n') ++line;
    text += encodeUtf8(c);
  }
  return true;
}

// Walks the text only to validate it and to find the line of the first bad byte; text is assigned
// only when everything decodes.
bool utf8Checked(std::string_view bytes, std::string& text, KlcError& error) {
  int line = 1;
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t c = 0;
    const std::size_t used = decodeUtf8(bytes.substr(at), c);
    if (used == 0) {
      error = {line, "not UTF-8 (and no UTF-16 byte order mark)"};
      return false;
    }
    if (c == '\n') ++line;
    at += used;
  }
  text = bytes;
  return true;
}

// UTF-16 is tested first, and the byte order mark is cut off in either encoding: left in place, it
// would stick to the first word and KBD would not be recognised.
bool decodeKlcText(std::string_view bytes, std::string& text, KlcError& error) {
  constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
  if (const Utf16Start utf16 = utf16Start(bytes); utf16.utf16) {
    return utf16ToUtf8(bytes.substr(utf16.markLength), utf16.littleEndian, text, error);
  }
  if (bytes.substr(0, 3) == UTF8_BOM) return utf8Checked(bytes.substr(3), text, error);
  return utf8Checked(bytes, text, error);
}

// A line's words: blanks separate them, a quoted text is one word (quotes kept), a comment
// (// or ; outside quotes) ends the line. False on an unclosed quote.
bool splitWords(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  std::size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++at;
    } else if (c == ';' || line.substr(at, 2) == "//") {
      break;
    } else if (c == '"') {
      // A quotation mark opens a quoted word only at the start of a word; blanks, // and ; inside
      // it are kept. A bare " meant as a character therefore needs its code, 0022.
      const std::size_t end = line.find('"', at + 1);
      if (end == std::string_view::npos) return false;
      words.emplace_back(line.substr(at, end + 1 - at));
      at = end + 1;
    } else {
      std::size_t end = at;
      // A comment also ends a word it touches: 0061;note gives the word 0061. A semicolon meant as
      // a character has to be written 003b.
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != ';' &&
             line.substr(end, 2) != "//")
        ++end;
      words.emplace_back(line.substr(at, end - at));
      at = end;
    }
  }
  return true;
}

// Accepts hex digits alone, with no sign, prefix or blank. The callers ask for at most four
// digits, so the value cannot overflow. 1f gives 1 * 16 + 15 = 31.
std::optional<unsigned long> hexNumber(std::string_view text, std::size_t minDigits, std::size_t maxDigits) {
  if (text.size() < minDigits || text.size() > maxDigits) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    const int digit = std::isdigit(static_cast<unsigned char>(c))    ? c - '0'
                      : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                     : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned long>(digit);
  }
  return value;
}

// A character of a row: four hex digits, or one character as itself.
std::optional<char32_t> characterField(std::string_view text) {
  constexpr std::size_t HEX_DIGITS = 4;
  // Four hex digits win over the literal reading, and a surrogate code is refused because it is no
  // character. So 0031 and 1 both mean the digit one, while 031 is neither a code nor a single
  // character and fails.
  if (const auto value = hexNumber(text, HEX_DIGITS, HEX_DIGITS)) {
    if (!isScalarValue(*value)) return std::nullopt;
    return static_cast<char32_t>(*value);
  }
  char32_t c = 0;
  if (!text.empty() && decodeUtf8(text, c) == text.size()) return c;
  return std::nullopt;
}

// The one character beyond U+FFFF that two UTF-16 units make.
std::optional<char32_t> surrogatePair(const std::u16string& units) {
  // Any other content, such as a single unit or two ordinary letters, gives nullopt, and finish()
  // refuses a cell that relies on it.
  if (units.size() != 2 || !isHighSurrogate(units[0]) || !isLowSurrogate(units[1])) return std::nullopt;
  return joinSurrogates(units[0], units[1]);
}

// A LIGATURE row, held until finish() since it names its key by virtual key, which only the LAYOUT
// rows tie to a slot.
struct Ligature {
  int line;
  std::string virtualKey;
  std::size_t level;
  std::u16string units;
};

struct LigatureCell {
  int line;
  std::size_t slot;
  std::size_t level;
};

// The state of one reading. readKlc raises line before each readLine and calls finish() after the
// last one; once a method has returned false, reading stops and error says why.
struct KlcReader {
  KlcReader(UnicodeLayout& target, KlcError& problem) : layout(target), error(problem) {}
  UnicodeLayout& layout;
  KlcError& error;
  int line = 0;
  std::string section;
  // Keywords given so far, to refuse repeats. DEADKEY is not among them, as it may come once per
  // dead key; deadTables keeps those characters instead.
  std::set<std::string> sectionsSeen;
  std::set<char32_t> deadTables;
  std::vector<std::optional<std::size_t>> columns;  // level of each shift state column
  std::set<int> shiftStates;
  bool slotSeen[KEY_SLOTS] = {};
  std::map<std::string, std::size_t> slotOfVirtualKey;
  std::vector<Ligature> ligatures;
  std::vector<LigatureCell> ligatureCells;
  std::map<char32_t, int> deadKeysUsed;  // character -> first line
  bool ended = false;
  std::vector<std::string> lineWords;  // the words of the line being read

  // Returns false so that callers can end with return fail(...). A negative at means the current
  // line; 0 stands for the file as a whole.
  bool fail(std::string message, int at = -1) {
    error = {at < 0 ? line : at, std::move(message)};
    return false;
  }

  bool readShiftState(const std::vector<std::string>& words);
  bool readLayoutRow(const std::vector<std::string>& words);
  bool readCell(std::string_view word, std::optional<LigatureCell> place, LayoutCell& cell);
  bool readLigatureRow(const std::vector<std::string>& words);
  bool readDeadKeyRow(const std::vector<std::string>& words);
  bool startSection(const std::vector<std::string>& words);
  bool readLine(std::string_view text);
  bool finish();
};

using RowReader = bool (KlcReader::*)(const std::vector<std::string>& words);

// How a section is parsed. A line in it is accepted unread if anyRows is set, refused if rows is
// null, and otherwise handed to rows.
struct KlcSection {
  std::string_view keyword;
  std::size_t arguments;
  RowReader rows;        // null: the section has no rows of its own
  bool anyRows = false;  // rows taken as they are (names and descriptions)
  bool required = false;
};

constexpr KlcSection SECTIONS[] = {
    {"KBD", 2, nullptr, false, true},
    {"COPYRIGHT", 1, nullptr},
    {"COMPANY", 1, nullptr},
    {"LOCALENAME", 1, nullptr},
    {"LOCALEID", 1, nullptr},
    {"VERSION", 1, nullptr},
    {"ATTRIBUTES", 0, nullptr, true},
    {"SHIFTSTATE", 0, &KlcReader::readShiftState, false, true},
    {"LAYOUT", 0, &KlcReader::readLayoutRow, false, true},
    {"LIGATURE", 0, &KlcReader::readLigatureRow},
    {"DEADKEY", 1, &KlcReader::readDeadKeyRow},
    {"KEYNAME", 0, nullptr, true},
    {"KEYNAME_EXT", 0, nullptr, true},
    {"KEYNAME_DEAD", 0, nullptr, true},
    {"DESCRIPTIONS", 0, nullptr, true},
    {"LANGUAGENAMES", 0, nullptr, true},
    {"ENDKBD", 0, nullptr, false, true},
};

const KlcSection* sectionNamed(std::string_view keyword) {
  for (const KlcSection& section : SECTIONS) {
    if (section.keyword == keyword) return &section;
  }
  return nullptr;
}

bool KlcReader::readShiftState(const std::vector<std::string>& words) {
  constexpr int HIGHEST_STATE = 15;
  // The length limit keeps std::stoi from overflowing; 15 passes, 16 fails below, and -1 fails on
  // its sign.
  if (words.size() != 1 ||
      !std::all_of(words[0].begin(), words[0].end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      words[0].size() > 2)
    return fail("a shift state is one number");
  const int state = std::stoi(words[0]);
  if (state > HIGHEST_STATE) return fail("shift state " + words[0] + " is not one of 0..15");
  if (!shiftStates.insert(state).second) return fail("shift state " + words[0] + " is given twice");
  // An empty entry still takes up its column: states 0, 1, 2, 6, 7 give the level indexes 0, 1,
  // none, 2, 3, so later columns stay in step with the fields of a LAYOUT row.
  if (state == CTRL_STATE || state == SHIFT_CTRL_STATE) {
    columns.push_back(std::nullopt);  // Ctrl's control characters are the system's
    return true;
  }
  const auto level = std::find(SHIFT_STATES.begin(), SHIFT_STATES.end(), state);
  if (level == SHIFT_STATES.end())
    return fail("shift state " + words[0] + " has no level here (0, 1, 6 and 7 are levels 1 to 4; 2 and 3 are Ctrl's)");
  columns.push_back(static_cast<std::size_t>(level - SHIFT_STATES.begin()));
  return true;
}

// A cell of a LAYOUT row; place is where a ligature (%%) goes, none where the cell is not kept.
bool KlcReader::readCell(std::string_view word, std::optional<LigatureCell> place, LayoutCell& cell) {
  if (word == NONE_CELL) {
    cell = NO_CHARACTER;
    return true;
  }
  if (word == LIGATURE_CELL) {
    if (place) ligatureCells.push_back(*place);
    return true;
  }
  // A lone @ is the character itself; only a longer word, such as 00b4@, is a dead key.
  const bool dead = word.size() > 1 && word.back() == DEAD_MARK;
  const auto c = characterField(dead ? word.substr(0, word.size() - 1) : word);
  if (!c || *c == 0) return fail("\"" + std::string(word) + "\" is no character (use XXXX, XXXX@, -1 or %%)");
  if (!dead) {
    cell = *c;
    return true;
  }
  cell = deadKeyOfCharacter(*c);
  if (cell == NO_CHARACTER) return fail("dead key " + std::string(word) + ": no XKB dead key stands for " + hex4(*c));
  deadKeysUsed.emplace(*c, line);
  return true;
}

bool KlcReader::readLayoutRow(const std::vector<std::string>& words) {
  constexpr std::size_t LEADING_FIELDS = 3;  // SC, VK_, Cap
  if (columns.empty()) return fail("LAYOUT before SHIFTSTATE");
  if (words.size() != LEADING_FIELDS + columns.size()) {
    return fail("a LAYOUT row has " + std::to_string(LEADING_FIELDS + columns.size()) + " fields (SC, VK_, Cap and " +
                std::to_string(columns.size()) + " shift states), not " + std::to_string(words.size()));
  }
  const auto scan = hexNumber(words[0], 2, 2);
  if (!scan) return fail("\"" + words[0] + "\" is no scan code (two hex digits)");
  std::optional<std::size_t> slot;
  for (std::size_t s = 0; s < KEY_SLOTS; ++s) {
    if (slotScanCode(s) == *scan) slot = s;
  }
  UnicodeKey key;
  const CapsValue* caps = nullptr;
  for (const CapsValue& value : CAPS_VALUES) {
    if (value.klc == words[2]) caps = &value;
  }
  if (caps == nullptr) {
    return fail(
        "Cap \"" + words[2] +
        "\": a layout knows 0, 1 (Caps Lock on levels 1 and 2) and 5 (on all levels); SGCap and 4 it cannot hold");
  }
  key.capsLock = caps->capsLock;
  for (std::size_t column = 0; column < columns.size(); ++column) {
    LayoutCell cell = NO_CHARACTER;
    // The 0 for a Ctrl column is a mere placeholder: both uses of level below test columns[column]
    // first.
    const std::size_t level = columns[column].value_or(0);
    std::optional<LigatureCell> place;
    if (slot && columns[column]) place = LigatureCell{line, *slot, level};
    // Cells of Ctrl columns and of keys outside the layout's slots are checked too, though not
    // stored, so a malformed one refuses the file.
    if (!readCell(words[LEADING_FIELDS + column], place, cell)) return false;
    if (columns[column]) key.cells[level] = cell;
  }
  if (!slot) return true;  // the space bar, the keypad: not among the layout's keys
  // Both must be unique: the slot because a later row would overwrite the first, the virtual key
  // because LIGATURE rows find their slot through it.
  if (slotSeen[*slot]) return fail("scan code " + words[0] + " is given twice");
  if (slotOfVirtualKey.count(words[1]) != 0) return fail("virtual key " + words[1] + " is given twice");
  slotSeen[*slot] = true;
  slotOfVirtualKey[words[1]] = *slot;
  layout.keys[*slot] = key;
  return true;
}

bool KlcReader::readLigatureRow(const std::vector<std::string>& words) {
  constexpr std::size_t LEADING_FIELDS = 2;  // VK_, Mod#
  if (words.size() <= LEADING_FIELDS) return fail("a LIGATURE row is VK_, Mod# and its characters");
  const auto column = hexNumber(words[1], 1, 1);
  // Mod# counts columns from 0, in SHIFTSTATE order. After 0, 1, 2, 6, 7 the value 3 means state
  // 6, which is level index 2. Before any SHIFTSTATE row there are no columns, so no value passes.
  if (!column || *column >= columns.size()) return fail("\"" + words[1] + "\" is no shift state column");
  Ligature ligature{line, words[0], columns[*column].value_or(0), {}};
  for (std::size_t i = LEADING_FIELDS; i < words.size(); ++i) {
    const auto unit = hexNumber(words[i], 4, 4);
    if (!unit) return fail("\"" + words[i] + "\" is no UTF-16 unit (four hex digits)");
    ligature.units += static_cast<char16_t>(*unit);
  }
  if (columns[*column]) ligatures.push_back(ligature);
  return true;
}

// Only the form is checked; nothing of the row reaches the layout. A result may end in @, as in
// 00b4@, where the composition is itself a dead key.
bool KlcReader::readDeadKeyRow(const std::vector<std::string>& words) {
  if (words.size() != 2) return fail("a DEADKEY row is a base and what it composes to");
  const bool chained = words[1].size() > 1 && words[1].back() == DEAD_MARK;
  if (!characterField(words[0]) || !characterField(chained ? words[1].substr(0, words[1].size() - 1) : words[1]))
    return fail("a DEADKEY row holds two characters (XXXX)");
  return true;
}

// Expects words[0] to be a known keyword, since found is used without a test; readLine looks it up
// first.
bool KlcReader::startSection(const std::vector<std::string>& words) {
  const KlcSection* found = sectionNamed(words[0]);
  if (words.size() != 1 + found->arguments) {
    return fail(words[0] + " takes " + std::to_string(found->arguments) + " value" +
                (found->arguments == 1 ? "" : "s"));
  }
  if (found->keyword == "DEADKEY") {
    const auto c = characterField(words[1]);
    if (!c) return fail("DEADKEY " + words[1] + ": no character");
    if (!deadTables.insert(*c).second) return fail("DEADKEY " + words[1] + " is given twice");
  } else if (!sectionsSeen.insert(words[0]).second) {
    return fail(words[0] + " is given twice");
  }
  if (found->keyword == "KBD") {
    const std::string& quoted = words[2];
    if (quoted.size() < 2 || quoted.front() != '"') return fail("KBD takes a name and a quoted description");
    layout.name = quoted.substr(1, quoted.size() - 2);
  }
  // From here on readLine refuses further words; blank lines and comments may still follow.
  ended = found->keyword == "ENDKBD";
  section = words[0];
  return true;
}

// A line that holds one word of capitals alone means a section, whatever section it is in.
bool looksLikeKeyword(const std::vector<std::string>& words) {
  constexpr std::size_t KEYWORD_MIN = 3;
  return words.size() == 1 && words[0].size() >= KEYWORD_MIN &&
         std::all_of(words[0].begin(), words[0].end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

bool KlcReader::readLine(std::string_view text) {
  std::vector<std::string>& words = lineWords;
  if (!splitWords(text, words)) return fail("a quotation mark is not closed");
  if (words.empty()) return true;
  if (ended) return fail("text after ENDKBD");
  // Keywords are tested before the rows of the current section, so a section ends where the next
  // begins, even one whose rows are taken unread.
  if (sectionNamed(words[0]) != nullptr) return startSection(words);
  // Catches unknown or misspelt section names, which a section with anyRows would otherwise
  // swallow.
  if (looksLikeKeyword(words)) return fail("\"" + words[0] + "\" is not understood: no such section");
  const KlcSection* current = sectionNamed(section);
  if (current == nullptr) return fail("\"" + words[0] + "\" before any section");
  if (current->anyRows) return true;
  if (current->rows == nullptr) return fail(section + " has no rows: \"" + words[0] + "\" is not understood");
  return (this->*(current->rows))(words);
}

bool KlcReader::finish() {
  for (const KlcSection& each : SECTIONS) {
    if (each.required && sectionsSeen.count(std::string(each.keyword)) == 0) {
      return fail("no " + std::string(each.keyword) + " section", 0);
    }
  }
  // A cell and its row meet through the slot of the virtual key and the level. This has to wait
  // until here, because LAYOUT and LIGATURE may come in either order.
  for (const LigatureCell& cell : ligatureCells) {
    const Ligature* found = nullptr;
    for (const Ligature& ligature : ligatures) {
      const auto slot = slotOfVirtualKey.find(ligature.virtualKey);
      if (slot != slotOfVirtualKey.end() && slot->second == cell.slot && ligature.level == cell.level)
        found = &ligature;
    }
    if (found == nullptr) return fail("%% without a LIGATURE row", cell.line);
    const std::optional<char32_t> c = surrogatePair(found->units);
    if (!c) return fail("a LIGATURE a layout can hold is one character beyond U+FFFF (two UTF-16 units)", found->line);
    layout.keys[cell.slot].cells[cell.level] = *c;
  }
  // Each dead key used needs its table, but a table for a dead key that no row uses is accepted.
  for (const auto& [c, at] : deadKeysUsed) {
    if (deadTables.count(c) == 0) return fail("dead key " + hex4(c) + "@ has no DEADKEY table", at);
  }
  return true;
}

}  // namespace

KlcFile writeKlc(const UnicodeLayout& layout, xkb_compose_table* compose) {
  KlcFile file;
  KlcWriter out;
  const std::string description = descriptionOf(layout);
  if (description != layoutTitle(layout)) {
    file.notes.push_back("the name is written as \"" + description +
                         "\" (a .klc description holds no \" and no control character)");
  }
  out.line("KBD\t" + dllNameOf(layout) + "\t\"" + description + "\"");
  out.section("COPYRIGHT\t\"(c) the layout's author\"");
  out.line("COMPANY\t\"Typewarp\"");
  out.line();
  out.line("LOCALENAME\t\"" + std::string(LOCALE_NAME) + "\"");
  out.line();
  out.line("LOCALEID\t\"" + std::string(LOCALE_ID) + "\"");
  out.line();
  out.line("VERSION\t1.0");
  out.section("SHIFTSTATE");
  for (std::size_t level = 0; level < KEY_CHARS; ++level) {
    // Column numbers start at 4 because SC, VK_ and Cap are columns 1 to 3 of a LAYOUT row.
    out.line(std::to_string(SHIFT_STATES[level]) + "\t//Column " + std::to_string(level + 4) +
             (level == 0 ? "" : " : " + std::string(SHIFT_STATE_TITLES[level])));
  }
  writeLayoutRows(out, layout, file);
  writeLigatures(out, layout, file);
  writeDeadKeys(out, layout, compose);
  writeKeyNames(out, layout);
  out.section("DESCRIPTIONS");
  out.line(std::string(LANGUAGE_ID) + "\t" + description);
  out.section("LANGUAGENAMES");
  out.line(std::string(LANGUAGE_ID) + "\t" + std::string(LANGUAGE_NAME));
  out.section("ENDKBD");
  file.bytes = utf16leWithBom(out.text);
  return file;
}

bool readKlc(std::string_view bytes, UnicodeLayout& layout, KlcError& error) {
  std::string text;
  if (!decodeKlcText(bytes, text, error)) return false;
  // A failed decode returns before this and leaves the caller's layout untouched; a later failure
  // leaves it partly filled, so it is meaningful only when the result is true.
  layout = UnicodeLayout{};
  layout.altUpperMode = ALTUPPER_SHIFT;
  layout.switchKeyShifts = DEFAULT_SWITCH_SHIFTS;
  layout.switchKeyScan = DEFAULT_SWITCH_SCAN;
  KlcReader reader{layout, error};
  std::size_t start = 0;
  // With <=, an empty text or the end after a last line break counts as one more, empty line;
  // start then becomes text.size() + 1 and the loop ends. The CR of a CRLF is skipped as a blank
  // in splitWords.
  while (start <= text.size()) {
    ++reader.line;
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (!reader.readLine(std::string_view(text).substr(start, end - start))) return false;
    start = end + 1;
  }
  return reader.finish();
}
