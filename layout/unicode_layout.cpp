// Stand-in until the Unicode layout's own conversions land: the Unicode layout of a 306-byte one.
#include "layout/unicode_layout.h"

#include "platform/cp850.h"

namespace {

char32_t cp850Character(BYTE b) {
  constexpr BYTE SOFT_HYPHEN = 0xF0, NO_BREAK_SPACE = 0xFF;
  if (b < 0x80) return b;
  if (b == SOFT_HYPHEN) return U'\u00AD';
  if (b == NO_BREAK_SPACE) return U'\u00A0';
  char32_t c = 0;
  decodeUtf8(cp850Glyph(b), c);
  return c;
}

}  // namespace

UnicodeLayout unicodeFromKbd(const LayoutHeader& header, const KeyTable& table) {
  UnicodeLayout layout;
  layout.name = cp850ToUtf8(std::string_view(reinterpret_cast<const char*>(header.name), layoutNameLength(header)));
  layout.altUpperMode = header.altUpperMode;
  layout.switchKeyShifts = header.switchKeyShifts;
  layout.switchKeyScan = header.switchKeyScan;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    layout.keys[slot].opaque = table.keys[slot].opaque;
    layout.keys[slot].capsLock = table.keys[slot].capsLock;
    for (std::size_t c = 0; c < KEY_CHARS; ++c) layout.keys[slot].cells[c] = cp850Character(table.keys[slot].chars[c]);
  }
  return layout;
}
