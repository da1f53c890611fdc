/*
 * Recognises UTF-16 from at most four opening bytes and converts between characters beyond U+FFFF
 * and surrogate pairs, leaving it to the caller to pass valid surrogates or scalar values.
 */
#include "text/utf16.h"

namespace {

constexpr std::string_view LITTLE_ENDIAN_MARK = "\xFF\xFE";
constexpr std::string_view BIG_ENDIAN_MARK = "\xFE\xFF";
constexpr std::size_t MARK_LENGTH = 2;
constexpr char32_t LAST_SINGLE_UNIT = 0xFFFF;
constexpr char32_t FIRST_BEYOND_SINGLE_UNIT = 0x10000;
constexpr int SURROGATE_BITS = 10;
constexpr char32_t SURROGATE_MASK = (1 << SURROGATE_BITS) - 1;

bool isAsciiText(char c) { return c == '\t' || c == '\n' || c == '\r' || (c >= ' ' && c <= '~'); }

}  // namespace

Utf16Start utf16Start(std::string_view bytes) {
  const std::string_view mark = bytes.substr(0, MARK_LENGTH);
  if (mark == LITTLE_ENDIAN_MARK) return {true, true, MARK_LENGTH};
  if (mark == BIG_ENDIAN_MARK) return {true, false, MARK_LENGTH};
  if (bytes.size() < 2 * MARK_LENGTH) return {};
  // Without a mark, the side of the zeros gives the byte order: 41 00 42 00 is little endian, 00
  // 41 00 42 big endian.
  if (isAsciiText(bytes[0]) && bytes[1] == '\0' && isAsciiText(bytes[2]) && bytes[3] == '\0') return {true, true, 0};
  if (bytes[0] == '\0' && isAsciiText(bytes[1]) && bytes[2] == '\0' && isAsciiText(bytes[3])) return {true, false, 0};
  return {};
}

char32_t joinSurrogates(char32_t high, char32_t low) {
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  return FIRST_BEYOND_SINGLE_UNIT + ((high - FIRST_SURROGATE) << SURROGATE_BITS) + (low - FIRST_LOW_SURROGATE);
}

std::u16string utf16Units(char32_t c) {
  if (c <= LAST_SINGLE_UNIT) return std::u16string(1, static_cast<char16_t>(c));
  // The offset fits in 20 bits, ten for each surrogate.
  const char32_t v = c - FIRST_BEYOND_SINGLE_UNIT;
  return {static_cast<char16_t>(FIRST_SURROGATE + (v >> SURROGATE_BITS)),
          static_cast<char16_t>(FIRST_LOW_SURROGATE + (v & SURROGATE_MASK))};
}
