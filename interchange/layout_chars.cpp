/*
 * Converts code page 850 bytes to Unicode, describes characters for messages and fills the name
 * field of a layout header.
 */
#include "interchange/layout_chars.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cp850.h"

namespace {

constexpr BYTE CP850_SOFT_HYPHEN = 0xF0;
constexpr BYTE CP850_NO_BREAK_SPACE = 0xFF;
constexpr BYTE ASCII_DELETE = 0x7F;

}  // namespace

char32_t cp850ToUnicode(BYTE b) {
  if (b < 0x20 || b == ASCII_DELETE) return b;
  if (b == CP850_SOFT_HYPHEN) return U'\u00AD';
  if (b == CP850_NO_BREAK_SPACE) return U'\u00A0';
  char32_t c = 0;
  decodeUtf8(cp850Glyph(b), c);
  return c;
}

std::string describeCharacter(char32_t c) {
  char text[32];
  // The returned length is where the glyph is appended: U+0041 takes 6 characters, so the result
  // is "U+0041 A".
  int length = std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  // A printable character follows as itself (never a C0 or C1 control).
  if (c > 0x20 && c != ASCII_DELETE && (c < 0x80 || c >= 0xA0)) {
    char utf8[8];
    if (xkb_keysym_to_utf8(xkb_utf32_to_keysym(c), utf8, sizeof utf8) > 0) {
      std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), " %s", utf8);
    }
  }
  return text;
}

void setLayoutName(LayoutHeader& header, std::string_view name) {
  // Clearing first pads a short name with zeros; a longer one is cut to LAYOUT_NAME_CHARS bytes.
  std::memset(header.name, 0, sizeof header.name);
  std::memcpy(header.name, name.data(), std::min(name.size(), LAYOUT_NAME_CHARS));
}
