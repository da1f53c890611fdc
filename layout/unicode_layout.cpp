#include "layout/unicode_layout.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstring>

#include "text/cp850.h"

namespace {

// The spacing accent a dead key leaves in code page 850, as the 306-byte layouts have it.
struct DeadKeyAccent {
  std::uint32_t keysym;
  char32_t accent;
};
constexpr DeadKeyAccent DEAD_KEY_ACCENTS[] = {
    {XKB_KEY_dead_grave, U'`'},        {XKB_KEY_dead_acute, U'\u00B4'},  {XKB_KEY_dead_circumflex, U'^'},
    {XKB_KEY_dead_tilde, U'~'},        {XKB_KEY_dead_macron, U'\u00AF'}, {XKB_KEY_dead_diaeresis, U'\u00A8'},
    {XKB_KEY_dead_cedilla, U'\u00B8'},
};

// The code page 850 byte a cell projects to, or -1.
int cellByte(LayoutCell cell) {
  if (isDeadKeyCell(cell)) return -1;
  return cp850FromTypedUnicode(cell);
}

// The byte a lost cell leaves behind: a dead key's spacing accent, else nothing.
std::uint8_t fallbackByte(LayoutCell cell) {
  const char32_t accent = deadKeyAccent(cell);
  return accent != 0 ? static_cast<std::uint8_t>(cp850FromUnicode(accent)) : 0;
}

// The name field as UTF-8, every one of its 15 bytes (a zero inside included), trailing zeros left out.
std::string nameFromBytes(const std::uint8_t (&bytes)[LAYOUT_NAME_SIZE]) {
  std::size_t length = LAYOUT_NAME_SIZE;
  while (length > 0 && bytes[length - 1] == 0) --length;
  std::string name;
  for (std::size_t i = 0; i < length; ++i) name += encodeUtf8(cp850ToUnicode(bytes[i]));
  return name;
}

// The name's bytes when every character has one and there are at most 15; else false.
bool exactNameBytes(std::string_view name, std::string& bytes) {
  bytes.clear();
  while (!name.empty()) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(name, c);
    const int b = length == 0 ? -1 : cp850FromTypedUnicode(c);
    if (b < 0 || bytes.size() == LAYOUT_NAME_SIZE) return false;
    bytes += static_cast<char>(b);
    name.remove_prefix(length);
  }
  return true;
}

}  // namespace

int cellCp850Byte(LayoutCell cell) { return cellByte(cell); }

char32_t deadKeyAccent(LayoutCell cell) {
  for (const DeadKeyAccent& dead : DEAD_KEY_ACCENTS) {
    if (isDeadKeyCell(cell) && deadKeySym(cell) == dead.keysym) return dead.accent;
  }
  return 0;
}

bool nameFitsKbd(std::string_view name) {
  std::string bytes;
  return exactNameBytes(name, bytes);
}

UnicodeLayout unicodeFromKbd(const LayoutHeader& header, const KeyTable& table) {
  UnicodeLayout layout;
  layout.name = nameFromBytes(header.name);
  layout.altUpperMode = header.altUpperMode;
  layout.switchKeyShifts = header.switchKeyShifts;
  layout.switchKeyScan = header.switchKeyScan;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const KeyRecord& record = table.keys[slot];
    UnicodeKey& key = layout.keys[slot];
    key.opaque = record.opaque;
    key.capsLock = record.capsLock;
    for (std::size_t level = 0; level < KEY_CHARS; ++level) key.cells[level] = cp850ToUnicode(record.chars[level]);
  }
  return layout;
}

std::vector<ProjectionLoss> kbdFromUnicode(const UnicodeLayout& layout, LayoutHeader& header, KeyTable& table) {
  std::string bytes;
  if (!exactNameBytes(layout.name, bytes)) bytes = utf8ToCp850(layout.name, LAYOUT_NAME_CHARS);
  std::memset(header.name, 0, sizeof header.name);
  std::memcpy(header.name, bytes.data(), bytes.size());
  header.altUpperMode = layout.altUpperMode;
  header.switchKeyShifts = layout.switchKeyShifts;
  header.switchKeyScan = layout.switchKeyScan;
  std::vector<ProjectionLoss> lost;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const UnicodeKey& key = layout.keys[slot];
    KeyRecord& record = table.keys[slot];
    record.opaque = key.opaque;
    record.capsLock = key.capsLock;
    for (std::size_t level = 0; level < KEY_CHARS; ++level) {
      const int b = cellByte(key.cells[level]);
      record.chars[level] = b >= 0 ? static_cast<std::uint8_t>(b) : fallbackByte(key.cells[level]);
      if (b < 0) lost.push_back({slot, KEYTYPE_LOWER + static_cast<int>(level), key.cells[level]});
    }
  }
  return lost;
}
