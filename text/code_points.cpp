#include "text/code_points.h"

#include <cstdio>

namespace {

constexpr std::string_view PREFIX = "U+";
constexpr std::size_t DIGITS_MIN = 4, DIGITS_MAX = 6;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Format characters and separators that show nothing, by range (Unicode's Cf, Zl and Zp below
// U+10000, and the tags and variation selectors beyond).
constexpr char32_t INVISIBLE_RANGES[][2] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5}, {0x180B, 0x180F},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

}  // namespace

std::string codePointText(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

CodePointParse parseCodePointText(std::string_view text, char32_t& c) {
  if (text.size() < PREFIX.size() || (text[0] != 'U' && text[0] != 'u') || text[1] != '+') {
    return CodePointParse::MALFORMED;
  }
  const std::string_view digits = text.substr(PREFIX.size());
  if (digits.size() < DIGITS_MIN || digits.size() > DIGITS_MAX) return CodePointParse::MALFORMED;
  char32_t value = 0;
  for (char digit : digits) {
    const int d = hexDigit(digit);
    if (d < 0) return CodePointParse::MALFORMED;
    value = value * 16 + static_cast<char32_t>(d);
  }
  if (value > LAST_CODE_POINT) return CodePointParse::TOO_LARGE;
  if (!isScalarValue(value)) return CodePointParse::SURROGATE;
  c = value;
  return CodePointParse::OK;
}

bool invisibleInMessage(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
  for (const auto& range : INVISIBLE_RANGES) {
    if (c >= range[0] && c <= range[1]) return true;
  }
  return false;
}
