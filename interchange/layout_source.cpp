/*
 * Turns the text of a layout source into a LayoutImage and writes such text from one. Reading goes
 * line by line: readLine splits a line, looks up its first word among the header keywords and key
 * names, and passes the line on to a reader that stores bytes in the image. A SourceReader carries
 * the image and the line numbers already used, so a duplicate stops the reading at once, while a
 * missing entry shows only after the last line. Writing emits the header values, then the key
 * slots in display order. A change to the notation has to be made on both sides, or written
 * sources stop reading back.
 */
#include "interchange/layout_source.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "layout/key_slots.h"
#include "platform/cp850.h"

namespace {

// Slots in the order a keyboard shows them, row by row, for the written source.
constexpr std::array<std::size_t, KEY_SLOTS> SOURCE_ORDER = {
    35, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 36,  // digit row
    12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,          // upper letter row
    24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,              // home row
    47, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,              // bottom row
};

struct KeyRow {
  std::string_view title;
  std::size_t first;  // index into SOURCE_ORDER
};
// The starts are running totals of the row lengths in SOURCE_ORDER: 14 digit keys, then 12 make
// 26, then 11 make 37. Moving a slot between rows means changing these too.
constexpr KeyRow KEY_ROWS[] = {{"digit row", 0}, {"upper letter row", 14}, {"home row", 26}, {"bottom row", 37}};

constexpr std::array<std::string_view, KEY_CHARS> CHAR_FIELD_NAMES = {"Lower", "Upper", "Alt", "AltUpper"};
// A key line: key name, four characters, CapsLock, opaque.
constexpr std::size_t KEY_LINE_FIELDS = 1 + KEY_CHARS + 2;
// Column widths of a written key line (the last field is not padded).
constexpr std::array<std::size_t, KEY_LINE_FIELDS> KEY_COLUMN_WIDTHS = {7, 7, 7, 7, 9, 9, 0};
// The leading # of the first title makes readLine skip the written title line as a comment.
constexpr std::array<std::string_view, KEY_LINE_FIELDS> KEY_COLUMN_TITLES = {"#key",     "Lower",    "Upper", "Alt",
                                                                             "AltUpper", "CapsLock", "opaque"};

constexpr std::string_view NO_CHARACTER = "none";
// A space needs a word of its own because splitFields cuts key lines at blanks.
constexpr std::string_view BLANK_CHARACTER = "space";

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Always two digits, high half first: 0xE9 gives E (14) and 9, so parseHex gets the same byte
// back.
std::string hexText(BYTE b) { return {'0', 'x', HEX_DIGITS[b >> 4], HEX_DIGITS[b & 0x0F]}; }

std::string escapeText(BYTE b) { return {'\\', 'x', HEX_DIGITS[b >> 4], HEX_DIGITS[b & 0x0F]}; }

// Small numbers in decimal, the rest in hex.
std::string numberText(BYTE b) { return b < 10 ? std::string(1, static_cast<char>('0' + b)) : hexText(b); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0xH" or "0xHH"; -1 when the text is not one.
int parseHex(std::string_view text) {
  // At most two digits pass, so the result cannot exceed 0xFF and needs no range check.
  if (text.size() < 3 || text.size() > 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return -1;
  int value = 0;
  for (char c : text.substr(2)) {
    const int digit = hexDigit(c);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// A byte value in decimal (0..255) or hex; -1 when the text is not one.
int parseNumber(std::string_view text) {
  // A bare "0x" is too short for this branch and fails below, where x is not a decimal digit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return parseHex(text);
  // The limit of three digits keeps the sum at 999 or less, so it cannot overflow; 256 to 999 are
  // refused at the end.
  if (text.empty() || text.size() > 3) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 0xFF ? value : -1;
}

// The code page 850 byte of one UTF-8 character making up all of text, or -1.
int parseSingleGlyph(std::string_view text) {
  char32_t c = 0;
  // decodeUtf8 gives the number of bytes used, 0 for broken text. Empty text would match its own
  // size of 0, hence the separate test. Text with a second character after the first fails because
  // its size is larger.
  if (decodeUtf8(text, c) != text.size() || text.empty()) return -1;
  return cp850FromUnicode(c);
}

// Whether the glyph of b reads back as b, so that b can be written as itself.
bool glyphReadsBack(BYTE b) { return parseSingleGlyph(cp850Glyph(b)) == b; }

// A character field: one character, none, space, or 0xNN.
int parseCharacter(std::string_view text) {
  // The order matters: words first, then a single character, then hex. A lone 7 is therefore the
  // character 7 (byte 0x37), not the value 7, which has to be written 0x07.
  if (text == NO_CHARACTER) return 0;
  if (text == BLANK_CHARACTER) return ' ';
  const int glyph = parseSingleGlyph(text);
  return glyph >= 0 ? glyph : parseHex(text);
}

std::string characterText(BYTE b) {
  if (b == 0) return std::string(NO_CHARACTER);
  if (b == ' ') return std::string(BLANK_CHARACTER);
  // Falls back to hex where the glyph would be read as another byte or not at all, which keeps the
  // round trip exact.
  return glyphReadsBack(b) ? std::string(cp850Glyph(b)) : hexText(b);
}

// Text from a source quoted for a message: control bytes and broken UTF-8 as \xNN.
std::string quoted(std::string_view text) {
  std::string out = "'";
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(text, c);
    // Only one byte is consumed here, so the loop always advances and a broken sequence cannot
    // swallow readable text after it. A tab becomes \x09.
    if (length == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      out += escapeText(static_cast<BYTE>(text[0]));
      text.remove_prefix(1);
    } else {
      out += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return out + "'";
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The fields are views into text and hold only as long as it does. Runs of blanks count as one
// separator, so no field is ever empty and callers may look at a field's first character.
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

// One byte of a quoted name from the front of text, an escape or one character, and the bytes
// of text it used; -1 with a message when there is none.
int nameByte(std::string_view text, std::size_t& used, std::string& message) {
  // Needs text to be non-empty. The enclosing quotes are already gone, so a bare quote here lies
  // inside the name.
  if (text[0] == '"') {
    message = "quote inside name (write it as \\\")";
    return -1;
  }
  if (text[0] != '\\') {
    char32_t c = 0;
    used = decodeUtf8(text, c);
    const int b = used == 0 ? -1 : cp850FromUnicode(c);
    // With broken UTF-8 there is no length to go by, so only the first byte is shown.
    if (b < 0) message = "bad character " + quoted(text.substr(0, used == 0 ? 1 : used)) + " in name";
    return b;
  }
  used = 2;
  if (text.size() >= 2 && (text[1] == '"' || text[1] == '\\')) return static_cast<BYTE>(text[1]);
  used = 4;
  // The size test comes first so that a cut-off escape is never read past its end. In \xE9 the
  // digits give 14 * 16 + 9 = 233. A lone backslash, left when a name ends in \" without another
  // quote, also ends up as a bad escape.
  const int high = text.size() >= 4 && text[1] == 'x' ? hexDigit(text[2]) : -1;
  const int low = high >= 0 ? hexDigit(text[3]) : -1;
  if (low >= 0) return high * 16 + low;
  message = "bad escape in name (use \\\", \\\\ or \\xNN)";
  return -1;
}

// The name: a quoted text of at most 15 bytes; the rest of the field is zero.
bool readName(std::string_view value, LayoutHeader& header, std::string& message) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
    message = "name must be a quoted text, like \"TYPEWARP.KBD\"";
    return false;
  }
  std::string_view text = value.substr(1, value.size() - 2);
  std::memset(header.name, 0, sizeof header.name);
  for (std::size_t length = 0; !text.empty(); ++length) {
    std::size_t used = 0;
    const int b = nameByte(text, used, message);
    if (b < 0) return false;
    // Tested before the store, so a byte too many is never written. The byte is decoded first, so
    // a bad character in that place is reported as such rather than as a long name.
    if (length == LAYOUT_NAME_SIZE) {
      message = "name longer than 15 bytes";
      return false;
    }
    header.name[length] = static_cast<BYTE>(b);
    text.remove_prefix(used);
  }
  return true;
}

bool readAltUpper(std::string_view value, LayoutHeader& header, std::string& message) {
  for (const AltUpperName& entry : ALTUPPER_NAMES) {
    if (value == entry.name) {
      header.altUpperMode = entry.value;
      return true;
    }
  }
  // Any byte is accepted, not just the named modes, because altUpperText writes a mode without a
  // name in hex.
  const int number = parseNumber(value);
  if (number < 0) {
    message = "bad altupper " + quoted(value) + " (Alt+Shift, Alt+Ctrl or a byte value)";
    return false;
  }
  header.altUpperMode = static_cast<BYTE>(number);
  return true;
}

// A SwitchKey like Ctrl+Alt+F12: shift names, each once, then a function key.
bool parseSwitchKeyName(std::string_view text, LayoutHeader& header) {
  // Each part before a + must be a shift name, and what follows the last + must be a function key.
  // Ctrl+Alt+F12 collects two bits and then finds F12; F12 alone gives no shifts; Ctrl+Ctrl+F12 is
  // refused because its bit is already set. The header changes only once the whole text has
  // matched.
  BYTE shifts = 0;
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
      header.switchKeyShifts = shifts;
      header.switchKeyScan = entry.scanCode;
      return true;
    }
  }
  return false;
}

bool readSwitchKey(std::string_view value, LayoutHeader& header, std::string& message) {
  // One field is the named form, two are the raw bytes, such as 0x03 0x43. Blanks around a + split
  // the name into more fields and get it refused.
  const std::vector<std::string_view> fields = splitFields(value);
  if (fields.size() == 1 && parseSwitchKeyName(fields[0], header)) return true;
  if (fields.size() == 2) {
    const int shifts = parseNumber(fields[0]), scan = parseNumber(fields[1]);
    if (shifts >= 0 && scan >= 0) {
      header.switchKeyShifts = static_cast<BYTE>(shifts);
      header.switchKeyScan = static_cast<BYTE>(scan);
      return true;
    }
  }
  message = "bad switchkey " + quoted(value) + " (like Ctrl+Alt+F12, or the shift and scan bytes)";
  return false;
}

using HeaderReader = bool (*)(std::string_view value, LayoutHeader& header, std::string& message);
struct HeaderLine {
  std::string_view keyword;
  HeaderReader read;
};
// The order is shared with headerLine in SourceReader and with headerValues in writeLayoutSource.
// A new keyword needs its value at the same place there.
constexpr HeaderLine HEADER_LINES[] = {{"name", readName}, {"altupper", readAltUpper}, {"switchkey", readSwitchKey}};
constexpr std::size_t HEADER_LINE_COUNT = std::size(HEADER_LINES);
// Must stay above the longest keyword: switchkey has 9 letters, which leaves one blank before its
// value.
constexpr std::size_t HEADER_KEYWORD_WIDTH = 10;

// What has been read so far, and on which line.
struct SourceReader {
  // The caller's own image, filled in place, so a refused source leaves it partly written. In the
  // two arrays below, 0 means not seen yet, which works because lines count from 1.
  LayoutImage& layout;
  std::array<int, HEADER_LINE_COUNT> headerLine{};
  std::array<int, KEY_SLOTS> keyLine{};
};

std::string firstGiven(int line) { return " (first given on line " + std::to_string(line) + ")"; }

bool readKeyLine(std::size_t slot, const std::vector<std::string_view>& fields, KeyRecord& key, std::string& message) {
  // The exact count means a comment cannot follow the values on a key line. The message leaves out
  // the key name, hence the minus 1 on both numbers.
  if (fields.size() != KEY_LINE_FIELDS) {
    message = "wrong number of fields for " + std::string(KEY_SLOT_TABLE[slot].xkbName) + ": " +
              std::to_string(fields.size() - 1) + " instead of " + std::to_string(KEY_LINE_FIELDS - 1) +
              " (Lower Upper Alt AltUpper CapsLock opaque)";
    return false;
  }
  for (std::size_t i = 0; i < KEY_CHARS; ++i) {
    const int b = parseCharacter(fields[1 + i]);
    if (b < 0) {
      message = "bad character " + quoted(fields[1 + i]) + " for " + std::string(CHAR_FIELD_NAMES[i]) +
                " (a code page 850 character, none, space or 0xNN)";
      return false;
    }
    key.chars[i] = static_cast<BYTE>(b);
  }
  // Both values share one loop; the pointers lead straight into the key record. Any byte is
  // allowed, so unusual values survive a round trip.
  const std::pair<std::string_view, BYTE*> numbers[] = {{"CapsLock", &key.capsLock}, {"opaque", &key.opaque}};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    const std::string_view field = fields[1 + KEY_CHARS + i];
    const int value = parseNumber(field);
    if (value < 0) {
      message = "bad " + std::string(numbers[i].first) + " value " + quoted(field) + " (0..255 or 0xNN)";
      return false;
    }
    *numbers[i].second = static_cast<BYTE>(value);
  }
  return true;
}

bool readLine(SourceReader& reader, int line, std::string_view text, std::string& message) {
  const std::vector<std::string_view> fields = splitFields(text);
  // Only the first field can start a comment, so # still works as a character further along a key
  // line.
  if (fields.empty() || fields[0].front() == '#') return true;
  for (std::size_t h = 0; h < HEADER_LINE_COUNT; ++h) {
    if (fields[0] != HEADER_LINES[h].keyword) continue;
    if (reader.headerLine[h] != 0) {
      message = "duplicate " + std::string(HEADER_LINES[h].keyword) + " line" + firstGiven(reader.headerLine[h]);
      return false;
    }
    reader.headerLine[h] = line;
    const std::string_view rest = trimmed(text);
    // The value comes from the line itself, not from fields, because a quoted name may hold blanks
    // that splitting would lose. The line is trimmed first so that cutting off the keyword's
    // length lands right behind it.
    return HEADER_LINES[h].read(trimmed(rest.substr(fields[0].size())), reader.layout.header, message);
  }
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    if (fields[0] != KEY_SLOT_TABLE[slot].xkbName) continue;
    if (reader.keyLine[slot] != 0) {
      message = "duplicate key " + std::string(KEY_SLOT_TABLE[slot].xkbName) + firstGiven(reader.keyLine[slot]);
      return false;
    }
    reader.keyLine[slot] = line;
    return readKeyLine(slot, fields, reader.layout.table.keys[slot], message);
  }
  message = "unknown key name " + quoted(fields[0]);
  return false;
}

bool fail(SourceError& error, int line, std::string message) {
  error.line = line;
  error.message = std::move(message);
  return false;
}

std::string padded(std::string text, std::size_t width) {
  std::size_t columns = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. An é takes two
  // bytes but one column, so at width 7 it gets six spaces. Text as wide as its column gets none
  // and would run into the next field, so widths must exceed the longest entry.
  for (char c : text) columns += (static_cast<BYTE>(c) & 0xC0) != 0x80;  // one column a character
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

std::string nameText(const LayoutHeader& header) {
  // Zeros at the end are dropped because readName fills them in again; a zero between other bytes
  // stays and is written out.
  std::size_t length = LAYOUT_NAME_SIZE;
  while (length > 0 && header.name[length - 1] == 0) --length;
  std::string text = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    const BYTE b = header.name[i];
    // These two would end the name or start an escape when read back, so they get a backslash,
    // which nameByte removes.
    if (b == '"' || b == '\\') {
      text += '\\';
      text += static_cast<char>(b);
    } else {
      text += glyphReadsBack(b) ? std::string(cp850Glyph(b)) : escapeText(b);
    }
  }
  return text + "\"";
}

std::string altUpperText(BYTE mode) {
  for (const AltUpperName& entry : ALTUPPER_NAMES) {
    if (entry.value == mode) return std::string(entry.name);
  }
  return hexText(mode);
}

std::string switchKeyText(const LayoutHeader& header) {
  const FunctionKeyEntry* key = findFunctionKeyByScan(header.switchKeyScan);
  // Names cannot express a scan code outside the function keys or a bit outside SWITCH_MASK.
  // Writing the two bytes keeps such values, which names would lose.
  if (key == nullptr || (header.switchKeyShifts & ~SWITCH_MASK) != 0) {
    return hexText(header.switchKeyShifts) + " " + hexText(header.switchKeyScan);
  }
  return switchShiftsText(header.switchKeyShifts) + key->name;
}

std::string keyLineText(std::array<std::string, KEY_LINE_FIELDS> fields) {
  std::string line;
  for (std::size_t i = 0; i < KEY_LINE_FIELDS; ++i) line += padded(std::move(fields[i]), KEY_COLUMN_WIDTHS[i]);
  return line + "\n";
}

constexpr std::string_view SOURCE_INTRO =
    "# Typewarp layout source.\n"
    "# A character is a code page 850 character as itself, none (no character), space, or 0xNN\n"
    "# for any byte. CapsLock 1: Caps Lock acts on the key. Numbers are 0..255 or 0xNN.\n";

}  // namespace

std::string_view keySlotName(std::size_t slot) { return slot < KEY_SLOTS ? KEY_SLOT_TABLE[slot].xkbName : ""; }

bool readLayoutSource(std::string_view text, LayoutImage& layout, SourceError& error) {
  // Zeroed first so that no earlier content shows through in bytes the source does not set.
  std::memset(&layout, 0, sizeof layout);
  SourceReader reader{layout};
  int line = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view content = text.substr(0, end);
    // The last line may lack a line feed; then the rest of the text is used up and the loop ends.
    // A closing line feed adds no empty line to the count.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    ++line;
    // Checked after the carriage return is gone, so both kinds of line end allow the same length.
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

std::string writeLayoutSource(const LayoutImage& layout) {
  std::string text(SOURCE_INTRO);
  // Listed in the order of HEADER_LINES, since the loop below pairs them by index.
  const std::string headerValues[HEADER_LINE_COUNT] = {
      nameText(layout.header), altUpperText(layout.header.altUpperMode), switchKeyText(layout.header)};
  for (std::size_t h = 0; h < HEADER_LINE_COUNT; ++h) {
    text += padded(std::string(HEADER_LINES[h].keyword), HEADER_KEYWORD_WIDTH) + headerValues[h] + "\n";
  }
  text += "\n";
  std::array<std::string, KEY_LINE_FIELDS> titles;
  for (std::size_t i = 0; i < KEY_LINE_FIELDS; ++i) titles[i] = KEY_COLUMN_TITLES[i];
  text += keyLineText(titles);
  for (std::size_t i = 0; i < KEY_SLOTS; ++i) {
    for (const KeyRow& row : KEY_ROWS) {
      if (row.first == i) text += "# " + std::string(row.title) + "\n";
    }
    // i is the place on the page, slot the place in the table. The first line written is slot 35,
    // the second slot 0.
    const std::size_t slot = SOURCE_ORDER[i];
    const KeyRecord& key = layout.table.keys[slot];
    text += keyLineText({std::string(KEY_SLOT_TABLE[slot].xkbName), characterText(key.chars[0]),
                         characterText(key.chars[1]), characterText(key.chars[2]), characterText(key.chars[3]),
                         numberText(key.capsLock), numberText(key.opaque)});
  }
  return text;
}

std::string layoutBytes(const LayoutImage& layout) {
  // Copies the structure as it lies in memory, so the order and size of its fields are the file
  // format.
  return std::string(reinterpret_cast<const char*>(&layout), sizeof layout);
}

bool layoutFromBytes(std::string_view bytes, LayoutImage& layout) {
  // Refused before anything is copied, so on false the layout keeps its old content. Only the size
  // is checked, not the values.
  if (bytes.size() != sizeof layout) return false;
  std::memcpy(&layout, bytes.data(), sizeof layout);
  return true;
}
