/*
 * Converts between code page 850 bytes, Unicode characters and UTF-8, with CP850_GLYPHS as the
 * shared table. On the way out, cp850ToUtf8 joins ready-made glyph texts from a cache; on the way
 * in, utf8ToCp850 decodes one character at a time and searches the table for its byte.
 * cp850ToUnicode and cp850FromTypedUnicode differ from the glyph functions in reading the low
 * bytes as control characters.
 */
#include "text/cp850.h"

#include <array>

#include "text/code_points.h"
#include "text/cp850_text.h"

namespace {

struct GlyphTexts {
  std::array<std::string, 256> text;
  GlyphTexts() {
    for (int b = 0; b < 256; ++b) text[b] = encodeUtf8(CP850_GLYPHS[b]);
  }
};

// Built on the first call and kept in static storage, so the views that cp850Glyph returns into it
// do not dangle.
const GlyphTexts& glyphTexts() {
  static const GlyphTexts texts;
  return texts;
}

}  // namespace

std::string encodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string_view cp850Glyph(std::uint8_t b) { return glyphTexts().text[b]; }

char32_t cp850ToUnicode(std::uint8_t b) {
  constexpr std::uint8_t SOFT_HYPHEN = 0xF0;
  constexpr std::uint8_t NO_BREAK_SPACE = 0xFF;
  constexpr std::uint8_t DELETE = 0x7F;
  if (b < 0x20 || b == DELETE) return b;
  if (b == SOFT_HYPHEN) return U'\u00AD';
  if (b == NO_BREAK_SPACE) return U'\u00A0';
  return CP850_GLYPHS[b];
}

int cp850FromUnicode(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  if (c == U'\u00A0') return 0xFF;  // no-break space
  if (c == U'\u00AD') return 0xF0;  // soft hyphen
  for (int b = 0x80; b < 0xFF; ++b) {
    // The table shows 0xF0 as U+2010, but the byte means U+00AD, so U+2010 gets -1. Searching from
    // 0x80 gives U+00B6 the byte 0xF4, not the control byte 0x14.
    if (CP850_GLYPHS[b] == c && b != 0xF0) return b;
  }
  return -1;
}

int cp850FromTypedUnicode(char32_t c) {
  if (c < 0x20 || c == 0x7F) return static_cast<int>(c);
  return cp850FromUnicode(c);
}

std::string cp850ToUtf8(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) out += cp850Glyph(static_cast<std::uint8_t>(ch));
  return out;
}

std::size_t utf8SequenceLength(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
}

std::size_t decodeUtf8(std::string_view text, char32_t& c) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = utf8SequenceLength(lead);
  if (length == 0 || text.size() < length) return 0;
  static constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = lead & LEAD_MASK[length];
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects well-shaped but overlong forms: E0 82 A9 gives 0xA9, below the 0x800 that three bytes
  // must reach. c is left unchanged on failure.
  if (value < SMALLEST[length] || !isScalarValue(value)) return 0;
  c = value;
  return length;
}

std::string utf8ToCp850(std::string_view utf8, std::size_t maxChars) {
  std::string out;
  while (!utf8.empty() && out.size() < maxChars) {
    char32_t c = 0;
    std::size_t length = decodeUtf8(utf8, c);
    if (length == 0) {
      out += '?';
      // Skipping a single byte keeps what follows a broken sequence: E2 41 becomes "?A".
      utf8.remove_prefix(1);
      continue;
    }
    // ASCII goes straight through because cp850FromUnicode has no byte for controls and would turn
    // a line feed into '?'.
    int b = c < 0x80 ? static_cast<int>(c) : cp850FromUnicode(c);
    out += b < 0 ? '?' : static_cast<char>(b);
    utf8.remove_prefix(length);
  }
  return out;
}
