/// UTF-16 as the programs meet it: told from a file's first bytes (the one rule), and the
/// surrogate arithmetic between a character and its code units.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "text/code_points.h"

// What a file's first bytes say of UTF-16: whether it is, its byte order, and the length of the
// byte order mark that opens it (0 without one).
struct Utf16Start {
  bool utf16 = false;
  bool littleEndian = true;
  std::size_t markLength = 0;
};
// UTF-16 text opens with a byte order mark (FF FE, FE FF), or its first two characters are ASCII
// text (tab, line feed, carriage return or printable), each with a zero beside it.
Utf16Start utf16Start(std::string_view bytes);

constexpr char32_t FIRST_LOW_SURROGATE = 0xDC00;
constexpr bool isHighSurrogate(char32_t unit) { return unit >= FIRST_SURROGATE && unit < FIRST_LOW_SURROGATE; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= FIRST_LOW_SURROGATE && unit <= LAST_SURROGATE; }
// The character beyond U+FFFF that a high and a low surrogate stand for.
char32_t joinSurrogates(char32_t high, char32_t low);
// The code units of a scalar value: itself up to U+FFFF, a surrogate pair beyond.
std::u16string utf16Units(char32_t c);
