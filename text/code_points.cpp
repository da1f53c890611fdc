/*
 * Converts between a code point and its U+ text; the reader checks shape first, then range, then
 * surrogates.
 */
#include "text/code_points.h"

#include <cstdio>

namespace {

constexpr std::size_t DIGITS_MIN = 4, DIGITS_MAX = 6;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string codePointText(char32_t c) {
  char text[16];
  // Even a full 32-bit value gives only ten characters, so the buffer holds it.
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

CodePointParse parseCodePointText(std::string_view text, char32_t& c) {
  if (text.size() < CODE_POINT_PREFIX.size() || (text[0] != 'U' && text[0] != 'u') || text[1] != '+') {
    return CodePointParse::MALFORMED;
  }
  const std::string_view digits = text.substr(CODE_POINT_PREFIX.size());
  if (digits.size() < DIGITS_MIN || digits.size() > DIGITS_MAX) return CodePointParse::MALFORMED;
  char32_t value = 0;
  for (char digit : digits) {
    const int d = hexDigit(digit);
    if (d < 0) return CodePointParse::MALFORMED;
    // Six digits at most keep this within 0xFFFFFF, so it cannot overflow; "41" at the end adds 4
    // * 16 + 1 = 65.
    value = value * 16 + static_cast<char32_t>(d);
  }
  if (value > LAST_CODE_POINT) return CodePointParse::TOO_LARGE;
  // With larger values already returned, only surrogates can fail here.
  if (!isScalarValue(value)) return CodePointParse::SURROGATE;
  c = value;
  return CodePointParse::OK;
}
