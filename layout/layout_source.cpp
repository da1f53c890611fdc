#include "layout/layout_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "layout/char_class.h"
#include "layout/key_slots.h"
#include "layout/keysym_names.h"
#include "platform/file_io.h"
#include "text/code_points.h"
#include "text/cp850.h"
#include "text/utf16.h"

namespace {

constexpr std::array<std::string_view, KEY_CHARS> CHAR_FIELD_NAMES = {"Lower", "Upper", "Alt", "AltUpper"};
// A key line: key name, four characters, CapsLock, opaque.
constexpr std::size_t KEY_LINE_FIELDS = 1 + KEY_CHARS + 2;
// Column widths of a written key line (the last field is not padded).
constexpr std::array<std::size_t, KEY_LINE_FIELDS> KEY_COLUMN_WIDTHS = {7, 7, 7, 7, 9, 9, 0};
constexpr std::array<std::string_view, KEY_LINE_FIELDS> KEY_COLUMN_TITLES = {"#key",     "Lower",    "Upper", "Alt",
                                                                             "AltUpper", "CapsLock", "opaque"};

constexpr std::string_view NO_CHARACTER_WORD = "none";
constexpr std::string_view BLANK_CHARACTER_WORD = "space";
constexpr std::string_view DEAD_KEY_PREFIX = "dead_";

// What a source may say: anything Unicode, or only what a 306-byte file holds.
enum class Reach { UNICODE, CP850 };

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

std::string hexText(std::uint8_t b) { return {'0', 'x', HEX_DIGITS[b >> 4], HEX_DIGITS[b & 0x0F]}; }

std::string escapeText(std::uint8_t b) { return {'\\', 'x', HEX_DIGITS[b >> 4], HEX_DIGITS[b & 0x0F]}; }

// Small numbers in decimal, the rest in hex.
std::string numberText(std::uint8_t b) { return b < 10 ? std::string(1, static_cast<char>('0' + b)) : hexText(b); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a text of hex digits only; -1 when it is empty or holds anything else.
long hexValue(std::string_view digits) {
  if (digits.empty()) return -1;
  long value = 0;
  for (char c : digits) {
    const int digit = hexDigit(c);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// "0xH" or "0xHH"; -1 when the text is not one.
int parseHex(std::string_view text) {
  if (text.size() < 3 || text.size() > 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return -1;
  return static_cast<int>(hexValue(text.substr(2)));
}

// A byte value in decimal (0..255) or hex; -1 when the text is not one.
int parseNumber(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return parseHex(text);
  if (text.empty() || text.size() > 3) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 0xFF ? value : -1;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The one UTF-8 character making up all of text, or -1.
long singleCharacter(std::string_view text) {
  char32_t c = 0;
  if (text.empty() || decodeUtf8(text, c) != text.size()) return -1;
  return c;
}

// The code page 850 byte of one UTF-8 character making up all of text, or -1.
int parseSingleGlyph(std::string_view text) {
  const long c = singleCharacter(text);
  return c < 0 ? -1 : cp850FromUnicode(static_cast<char32_t>(c));
}

// Whether the glyph of b reads back as b, so that b can be written as itself.
bool glyphReadsBack(std::uint8_t b) { return parseSingleGlyph(cp850Glyph(b)) == b; }

// Whether a character beyond code page 850 is written as itself: it shows as a glyph of its own
// (no control, format character, separator, mark, private or unassigned code point).
bool writtenAsItself(char32_t c) { return charProperties(c).charClass == CharClass::GRAPHIC; }

// Columns a character takes in a terminal: two for wide East Asian characters.
std::size_t columnsOf(char32_t c) { return charProperties(c).wide ? 2 : 1; }

// The dead key that an XKB dead_* name stands for, or 0.
LayoutCell deadKeyNamed(std::string_view text) {
  const xkb_keysym_t keysym = keysymFromName(std::string(text).c_str());
  char name[64];
  if (keysym == XKB_KEY_NoSymbol || keysymName(keysym, name, sizeof name) <= 0 ||
      std::string_view(name).substr(0, DEAD_KEY_PREFIX.size()) != DEAD_KEY_PREFIX) {
    return NO_CHARACTER;
  }
  return deadKeyCell(keysym);
}

std::string deadKeyName(LayoutCell cell) {
  char name[64];
  if (keysymName(deadKeySym(cell), name, sizeof name) <= 0) return "none";
  return name;
}

// Text from a source quoted for a message: control bytes and broken UTF-8 as \xNN, invisible
// characters (format characters like U+FEFF, unassigned, private use) as U+XXXX.
std::string quoted(std::string_view text) {
  std::string out = "'";
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(text, c);
    if (length == 0 || isControl(c)) {
      out += escapeText(static_cast<std::uint8_t>(text[0]));
      text.remove_prefix(1);
    } else if (charProperties(c).charClass == CharClass::UNPRINTABLE) {
      out += codePointText(c);
      text.remove_prefix(length);
    } else {
      out += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return out + "'";
}

// A character field within code page 850: one character, none, space, or 0xNN; -1 when not one.
int parseCp850Character(std::string_view text) {
  if (text == NO_CHARACTER_WORD) return 0;
  if (text == BLANK_CHARACTER_WORD) return ' ';
  const int glyph = parseSingleGlyph(text);
  return glyph >= 0 ? glyph : parseHex(text);
}

// U+XXXX (4 to 6 hex digits) as a cell; false with a message when it is no scalar value.
bool parseCodePoint(std::string_view text, LayoutCell& cell, std::string& message) {
  char32_t c = 0;
  switch (parseCodePointText(text, c)) {
    case CodePointParse::OK: cell = static_cast<LayoutCell>(c); return true;
    case CodePointParse::MALFORMED: message = "bad code point " + quoted(text) + " (U+ and 4 to 6 hex digits)"; break;
    case CodePointParse::TOO_LARGE: message = quoted(text) + " is beyond U+10FFFF"; break;
    case CodePointParse::SURROGATE: message = quoted(text) + " is a surrogate, not a character"; break;
  }
  return false;
}

// A character field: a character as itself, U+XXXX, none, space, 0xNN or a dead key's name.
bool parseCharacter(std::string_view text, Reach reach, LayoutCell& cell, std::string& message) {
  const int b = parseCp850Character(text);
  if (b >= 0) {
    cell = cp850ToUnicode(static_cast<std::uint8_t>(b));
    return true;
  }
  if (reach == Reach::CP850) return false;
  if (text.substr(0, CODE_POINT_PREFIX.size()) == CODE_POINT_PREFIX && text.size() > CODE_POINT_PREFIX.size()) {
    return parseCodePoint(text, cell, message);
  }
  if (text.substr(0, DEAD_KEY_PREFIX.size()) == DEAD_KEY_PREFIX) {
    cell = deadKeyNamed(text);
    if (cell == NO_CHARACTER) message = "unknown dead key " + quoted(text) + " (an XKB name like dead_acute)";
    return cell != NO_CHARACTER;
  }
  const long c = singleCharacter(text);
  if (c < 0 || isControl(static_cast<char32_t>(c))) return false;
  cell = static_cast<LayoutCell>(c);
  return true;
}

std::string cp850CharacterText(std::uint8_t b) {
  if (b == 0) return std::string(NO_CHARACTER_WORD);
  if (b == ' ') return std::string(BLANK_CHARACTER_WORD);
  return glyphReadsBack(b) ? std::string(cp850Glyph(b)) : hexText(b);
}

std::string characterText(LayoutCell cell) {
  if (isDeadKeyCell(cell)) return deadKeyName(cell);
  const int b = cellCp850Byte(cell);
  if (b >= 0) return cp850CharacterText(static_cast<std::uint8_t>(b));
  return writtenAsItself(cell) ? encodeUtf8(cell) : codePointText(cell);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

// One character of a quoted name from the front of text, an escape or one character, and the
// bytes of text it used; false with a message when there is none.
bool nameCharacter(std::string_view text, Reach reach, char32_t& c, std::size_t& used, std::string& message) {
  if (text[0] == '"') {
    message = "quote inside name (write it as \\\")";
    return false;
  }
  if (text[0] != '\\') {
    used = decodeUtf8(text, c);
    const bool fits = used != 0 && !isControl(c) && (reach == Reach::UNICODE || cp850FromUnicode(c) >= 0);
    if (!fits && used == 0 && reach == Reach::UNICODE) {
      message = "name is not UTF-8 at " + quoted(text.substr(0, 1));
    } else if (!fits) {
      message = "bad character " + quoted(text.substr(0, used == 0 ? 1 : used)) + " in name";
    }
    return fits;
  }
  used = 2;
  if (text.size() >= 2 && (text[1] == '"' || text[1] == '\\')) {
    c = static_cast<char32_t>(text[1]);
    return true;
  }
  used = 4;
  const int high = text.size() >= 4 && text[1] == 'x' ? hexDigit(text[2]) : -1;
  const int low = high >= 0 ? hexDigit(text[3]) : -1;
  if (low >= 0) {
    c = cp850ToUnicode(static_cast<std::uint8_t>(high * 16 + low));
    return true;
  }
  message = "bad escape in name (use \\\", \\\\ or \\xNN)";
  return false;
}

// The name: a quoted text, at most 15 code page 850 characters (SOURCE_NAME_MAX bytes of UTF-8
// for a Unicode layout); a zero inside the field is the escape \x00.
bool readName(std::string_view value, Reach reach, UnicodeLayout& layout, std::string& message) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
    message = "name must be a quoted text, like \"TYPEWARP.KBD\"";
    return false;
  }
  std::string_view text = value.substr(1, value.size() - 2);
  layout.name.clear();
  for (std::size_t count = 0; !text.empty(); ++count) {
    std::size_t used = 0;
    char32_t c = 0;
    if (!nameCharacter(text, reach, c, used, message)) return false;
    const std::string utf8 = encodeUtf8(c);
    if (reach == Reach::CP850 && count == LAYOUT_NAME_SIZE) {
      message = "name longer than 15 bytes";
      return false;
    }
    if (layout.name.size() + utf8.size() > SOURCE_NAME_MAX) {
      message = "name longer than " + std::to_string(SOURCE_NAME_MAX) + " bytes";
      return false;
    }
    layout.name += utf8;
    text.remove_prefix(used);
  }
  // Zero bytes at the end of the field are the field's padding, not part of the name.
  while (!layout.name.empty() && layout.name.back() == '\0') layout.name.pop_back();
  return true;
}

bool readAltUpper(std::string_view value, Reach, UnicodeLayout& layout, std::string& message) {
  for (const AltUpperName& entry : ALTUPPER_NAMES) {
    if (value == entry.name) {
      layout.altUpperMode = entry.value;
      return true;
    }
  }
  const int number = parseNumber(value);
  if (number < 0) {
    message = "bad altupper " + quoted(value) + " (Alt+Shift, Alt+Ctrl or a byte value)";
    return false;
  }
  layout.altUpperMode = static_cast<std::uint8_t>(number);
  return true;
}

// A SwitchKey like Ctrl+Alt+F12: shift names, each once, then a function key.
bool parseSwitchKeyName(std::string_view text, UnicodeLayout& layout) {
  std::uint8_t shifts = 0;
  for (std::size_t plus = text.find('+'); plus != std::string_view::npos; plus = text.find('+')) {
    const std::string_view part = text.substr(0, plus);
    const ShiftName* found = nullptr;
    for (const ShiftName& shift : SHIFT_NAMES) {
      if (part == shift.name) found = &shift;
    }
    if (found == nullptr || (shifts & found->bit) != 0) return false;
    shifts |= found->bit;
    text.remove_prefix(plus + 1);
  }
  for (const FunctionKeyEntry& entry : functionKeyTable) {
    if (text == entry.name) {
      layout.switchKeyShifts = shifts;
      layout.switchKeyScan = entry.scanCode;
      return true;
    }
  }
  return false;
}

bool readSwitchKey(std::string_view value, Reach, UnicodeLayout& layout, std::string& message) {
  const std::vector<std::string_view> fields = splitFields(value);
  if (fields.size() == 1 && parseSwitchKeyName(fields[0], layout)) return true;
  if (fields.size() == 2) {
    const int shifts = parseNumber(fields[0]), scan = parseNumber(fields[1]);
    if (shifts >= 0 && scan >= 0) {
      layout.switchKeyShifts = static_cast<std::uint8_t>(shifts);
      layout.switchKeyScan = static_cast<std::uint8_t>(scan);
      return true;
    }
  }
  message = "bad switchkey " + quoted(value) + " (like Ctrl+Alt+F12, or the shift and scan bytes)";
  return false;
}

using HeaderReader = bool (*)(std::string_view value, Reach reach, UnicodeLayout& layout, std::string& message);
struct HeaderLine {
  std::string_view keyword;
  HeaderReader read;
};
constexpr HeaderLine HEADER_LINES[] = {{"name", readName}, {"altupper", readAltUpper}, {"switchkey", readSwitchKey}};
constexpr std::size_t HEADER_LINE_COUNT = std::size(HEADER_LINES);
constexpr std::size_t HEADER_KEYWORD_WIDTH = 10;

// What has been read so far, and on which line.
struct SourceReader {
  UnicodeLayout& layout;
  Reach reach;
  std::array<int, HEADER_LINE_COUNT> headerLine{};
  std::array<int, KEY_SLOTS> keyLine{};
};

std::string firstGiven(int line) { return " (first given on line " + std::to_string(line) + ")"; }

constexpr std::string_view CHARACTER_FORMS[] = {
    " (a character, U+XXXX, none, space, 0xNN or a dead key like dead_acute)",
    " (a code page 850 character, none, space or 0xNN)",
};

bool readKeyLine(std::size_t slot, const std::vector<std::string_view>& fields, Reach reach, UnicodeKey& key,
                 std::string& message) {
  if (fields.size() != KEY_LINE_FIELDS) {
    message = "wrong number of fields for " + std::string(KEY_SLOT_TABLE[slot].xkbName) + ": " +
              std::to_string(fields.size() - 1) + " instead of " + std::to_string(KEY_LINE_FIELDS - 1) +
              " (Lower Upper Alt AltUpper CapsLock opaque)";
    return false;
  }
  for (std::size_t i = 0; i < KEY_CHARS; ++i) {
    if (!parseCharacter(fields[1 + i], reach, key.cells[i], message)) {
      if (message.empty()) {
        message = "bad character " + quoted(fields[1 + i]) + " for " + std::string(CHAR_FIELD_NAMES[i]) +
                  std::string(CHARACTER_FORMS[static_cast<int>(reach)]);
      }
      return false;
    }
  }
  const std::pair<std::string_view, std::uint8_t*> numbers[] = {{"CapsLock", &key.capsLock}, {"opaque", &key.opaque}};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    const std::string_view field = fields[1 + KEY_CHARS + i];
    const int value = parseNumber(field);
    if (value < 0) {
      message = "bad " + std::string(numbers[i].first) + " value " + quoted(field) + " (0..255 or 0xNN)";
      return false;
    }
    *numbers[i].second = static_cast<std::uint8_t>(value);
  }
  return true;
}

bool readLine(SourceReader& reader, int line, std::string_view text, std::string& message) {
  const std::vector<std::string_view> fields = splitFields(text);
  if (fields.empty() || fields[0].front() == '#') return true;
  for (std::size_t h = 0; h < HEADER_LINE_COUNT; ++h) {
    if (fields[0] != HEADER_LINES[h].keyword) continue;
    if (reader.headerLine[h] != 0) {
      message = "duplicate " + std::string(HEADER_LINES[h].keyword) + " line" + firstGiven(reader.headerLine[h]);
      return false;
    }
    reader.headerLine[h] = line;
    const std::string_view rest = trimmed(text);
    return HEADER_LINES[h].read(trimmed(rest.substr(fields[0].size())), reader.reach, reader.layout, message);
  }
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    if (fields[0] != KEY_SLOT_TABLE[slot].xkbName) continue;
    if (reader.keyLine[slot] != 0) {
      message = "duplicate key " + std::string(KEY_SLOT_TABLE[slot].xkbName) + firstGiven(reader.keyLine[slot]);
      return false;
    }
    reader.keyLine[slot] = line;
    return readKeyLine(slot, fields, reader.reach, reader.layout.keys[slot], message);
  }
  message = "unknown key name " + quoted(fields[0]);
  return false;
}

bool fail(SourceError& error, int line, std::string message) {
  error.line = line;
  error.message = std::move(message);
  return false;
}

// A UTF-8 byte order mark that may open a source; it is kept when the source is written again.
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isTextControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && c != '\t' && c != '\r' && c != '\n') || b == 0x7F;
}

// Why bytes cannot be a source at all, or empty: text that is no UTF-8 (a stray control byte in
// text is left to the line that holds it).
std::string notSourceText(std::string_view text) {
  if (utf16Start(text).utf16) return "UTF-16 text; save it as UTF-8";
  if (text.size() == LAYOUT_FILE_SIZE && std::any_of(text.begin(), text.end(), isTextControlByte)) {
    return "a " + std::to_string(LAYOUT_FILE_SIZE) + "-byte layout file; name it .KBD";
  }
  if (text.find('\0') != std::string_view::npos) return "not a text file";
  return {};
}

bool readSource(std::string_view text, Reach reach, UnicodeLayout& layout, SourceError& error) {
  layout = UnicodeLayout{};
  if (startsWith(text, UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
  if (std::string why = notSourceText(text); !why.empty()) return fail(error, 0, std::move(why));
  SourceReader reader{layout, reach};
  int line = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view content = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    ++line;
    if (content.size() > SOURCE_LINE_MAX) {
      return fail(error, line, "line too long (over " + std::to_string(SOURCE_LINE_MAX) + " bytes)");
    }
    std::string message;
    if (!readLine(reader, line, content, message)) return fail(error, line, std::move(message));
  }
  const int lastLine = line > 0 ? line : 1;
  for (std::size_t h = 0; h < HEADER_LINE_COUNT; ++h) {
    if (reader.headerLine[h] == 0) {
      return fail(error, lastLine, "missing " + std::string(HEADER_LINES[h].keyword) + " line");
    }
  }
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    if (reader.keyLine[slot] == 0)
      return fail(error, lastLine, "missing key " + std::string(KEY_SLOT_TABLE[slot].xkbName));
  }
  return true;
}

std::size_t columns(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(text, c);
    count += length == 0 ? 1 : columnsOf(c);
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return count;
}

// Text padded to width columns; a field as wide as its column or wider still gets one blank after it.
std::string padded(std::string text, std::size_t width) {
  const std::size_t used = columns(text);
  if (width > 0) text.append(used < width ? width - used : 1, ' ');
  return text;
}

// One character of the name as written: as in a 306-byte file where code page 850 has it, else
// as itself (a control character that has no byte, which no source can give, as ?).
std::string nameCharacterText(char32_t c) {
  const int b = cp850FromTypedUnicode(c);
  if (b == '"' || b == '\\') return {'\\', static_cast<char>(b)};
  if (b >= 0)
    return glyphReadsBack(static_cast<std::uint8_t>(b)) ? std::string(cp850Glyph(static_cast<std::uint8_t>(b)))
                                                        : escapeText(static_cast<std::uint8_t>(b));
  return isControl(c) ? std::string("?") : encodeUtf8(c);
}

std::string nameText(std::string_view name) {
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  std::string text = "\"";
  while (!name.empty()) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(name, c);
    text += length == 0 ? "?" : nameCharacterText(c);
    name.remove_prefix(length == 0 ? 1 : length);
  }
  return text + "\"";
}

std::string altUpperText(std::uint8_t mode) {
  for (const AltUpperName& entry : ALTUPPER_NAMES) {
    if (entry.value == mode) return std::string(entry.name);
  }
  return hexText(mode);
}

std::string switchKeyText(const UnicodeLayout& layout) {
  const FunctionKeyEntry* key = findFunctionKeyByScan(layout.switchKeyScan);
  if (key == nullptr || (layout.switchKeyShifts & ~SWITCH_MASK) != 0) {
    return hexText(layout.switchKeyShifts) + " " + hexText(layout.switchKeyScan);
  }
  return switchShiftsText(layout.switchKeyShifts) + key->name;
}

std::string keyLineText(std::array<std::string, KEY_LINE_FIELDS> fields) {
  std::string line;
  for (std::size_t i = 0; i < KEY_LINE_FIELDS; ++i) line += padded(std::move(fields[i]), KEY_COLUMN_WIDTHS[i]);
  return line + "\n";
}

// Every source states the whole notation, also one made from a layout file: the user may write
// any character in it (a layout file built from it takes what code page 850 holds).
constexpr std::string_view SOURCE_INTRO =
    "# Typewarp layout source.\n"
    "# A character is any character as itself, U+XXXX, none (no character), space, 0xNN (a code\n"
    "# page 850 byte) or a dead key (dead_acute). CapsLock 1: Caps Lock acts on the key, 2: on\n"
    "# Lower and Upper only. Numbers are 0..255 or 0xNN.\n";

}  // namespace

std::string_view keySlotName(std::size_t slot) { return slot < KEY_SLOTS ? KEY_SLOT_TABLE[slot].xkbName : ""; }

bool readLayoutSource(std::string_view text, UnicodeLayout& layout, SourceError& error) {
  return readSource(text, Reach::UNICODE, layout, error);
}

bool readLayoutSource(std::string_view text, LayoutImage& layout, SourceError& error) {
  std::memset(&layout, 0, sizeof layout);
  UnicodeLayout unicode;
  if (!readSource(text, Reach::CP850, unicode, error)) return false;
  kbdFromUnicode(unicode, layout.header, layout.table);
  return true;
}

bool readLayoutSourceFile(const std::string& path, UnicodeLayout& layout, std::string& error) {
  FileRead read;
  if (!readFile(path, SOURCE_FILE_MAX, ReadBound::WHOLE, read)) {
    error = readRefusal(path, read, SOURCE_FILE_MAX);
    return false;
  }
  SourceError sourceError;
  if (readLayoutSource(read.bytes, layout, sourceError)) return true;
  error = sourceErrorText(path, sourceError);
  return false;
}

std::string sourceErrorText(std::string_view path, const SourceError& error) {
  const std::string where = error.line > 0 ? ":" + std::to_string(error.line) : "";
  return std::string(path) + where + ": " + error.message;
}

std::string writeLayoutSource(const UnicodeLayout& layout) {
  std::string text(SOURCE_INTRO);
  const std::string headerValues[HEADER_LINE_COUNT] = {nameText(layout.name), altUpperText(layout.altUpperMode),
                                                       switchKeyText(layout)};
  for (std::size_t h = 0; h < HEADER_LINE_COUNT; ++h) {
    text += padded(std::string(HEADER_LINES[h].keyword), HEADER_KEYWORD_WIDTH) + headerValues[h] + "\n";
  }
  text += "\n";
  std::array<std::string, KEY_LINE_FIELDS> titles;
  for (std::size_t i = 0; i < KEY_LINE_FIELDS; ++i) titles[i] = KEY_COLUMN_TITLES[i];
  text += keyLineText(titles);
  for (const KeyboardRow& row : KEYBOARD_ROWS) {
    text += "# " + std::string(row.title) + "\n";
    for (std::uint16_t keycode : row.keycodes) {
      const std::size_t slot = slotOfKeycode(keycode);
      const UnicodeKey& key = layout.keys[slot];
      text += keyLineText({std::string(KEY_SLOT_TABLE[slot].xkbName), characterText(key.cells[0]),
                           characterText(key.cells[1]), characterText(key.cells[2]), characterText(key.cells[3]),
                           numberText(key.capsLock), numberText(key.opaque)});
    }
  }
  return text;
}

namespace {

// The lines of a written source by the item they give (a header keyword or a key name).
std::map<std::string, std::string, std::less<>> linesByItem(const std::string& text) {
  std::map<std::string, std::string, std::less<>> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line(text.data() + start, end - start);
    const std::vector<std::string_view> fields = splitFields(line);
    if (!fields.empty() && fields[0].front() != '#') lines.emplace(std::string(fields[0]), std::string(line));
    start = end + 1;
  }
  return lines;
}

constexpr std::string_view SOURCE_SUFFIX = ".layout";

}  // namespace

std::string rewriteLayoutSource(std::string_view original, const UnicodeLayout& loaded, const UnicodeLayout& edited) {
  const auto before = linesByItem(writeLayoutSource(loaded));
  const auto after = linesByItem(writeLayoutSource(edited));
  // A byte order mark stays in front, off the first line's item.
  std::string text;
  if (startsWith(original, UTF8_BOM)) {
    text = UTF8_BOM;
    original.remove_prefix(UTF8_BOM.size());
  }
  while (!original.empty()) {
    const std::size_t end = original.find('\n');
    const std::string_view line = original.substr(0, end);
    original.remove_prefix(end == std::string_view::npos ? original.size() : end + 1);
    const std::vector<std::string_view> fields = splitFields(line);
    const auto was = fields.empty() ? before.end() : before.find(fields[0]);
    const auto now = fields.empty() ? after.end() : after.find(fields[0]);
    const bool changed = was != before.end() && now != after.end() && was->second != now->second;
    const bool crlf = !line.empty() && line.back() == '\r';
    text += changed ? now->second + (crlf ? "\r" : "") : std::string(line);
    if (end != std::string_view::npos) text += '\n';
  }
  return text;
}

std::vector<LayoutCell> allDeadKeys() {
  // XKB keeps its dead keys in one block of keysyms.
  constexpr xkb_keysym_t FIRST_DEAD_KEYSYM = 0xfe50;
  constexpr xkb_keysym_t LAST_DEAD_KEYSYM = 0xfeff;
  std::vector<LayoutCell> cells;
  for (xkb_keysym_t keysym = FIRST_DEAD_KEYSYM; keysym <= LAST_DEAD_KEYSYM; ++keysym) {
    char name[64];
    if (keysymName(keysym, name, sizeof name) > 0 && deadKeyNamed(name) == deadKeyCell(keysym)) {
      cells.push_back(deadKeyCell(keysym));
    }
  }
  return cells;
}

bool namesLayoutSource(std::string_view name) {
  if (name.size() <= SOURCE_SUFFIX.size()) return false;
  const std::string_view end = name.substr(name.size() - SOURCE_SUFFIX.size());
  return std::equal(end.begin(), end.end(), SOURCE_SUFFIX.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string writeLayoutSource(const LayoutImage& layout) { return writeLayoutSource(unicodeFromImage(layout)); }

std::string describeCell(LayoutCell cell) {
  if (isDeadKeyCell(cell)) return deadKeyName(cell);
  const std::string number = codePointText(cell);
  return writtenAsItself(cell) ? number + " " + encodeUtf8(cell) : number;
}

UnicodeLayout unicodeFromImage(const LayoutImage& image) { return unicodeFromKbd(image.header, image.table); }

std::string layoutBytes(const LayoutImage& layout) {
  return std::string(reinterpret_cast<const char*>(&layout), sizeof layout);
}

bool layoutFromBytes(std::string_view bytes, LayoutImage& layout) {
  if (bytes.size() != sizeof layout) return false;
  std::memcpy(&layout, bytes.data(), sizeof layout);
  return true;
}
