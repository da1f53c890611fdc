/// Unicode code points as the programs check, write and read them: the one scalar check and the
/// one U+XXXX form.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr char32_t LAST_CODE_POINT = 0x10FFFF;
constexpr char32_t FIRST_SURROGATE = 0xD800;
constexpr char32_t LAST_SURROGATE = 0xDFFF;
constexpr char32_t BYTE_ORDER_MARK = 0xFEFF;

// A Unicode scalar value: a code point that is no surrogate. (Any unsigned width, so that a wider
// value is never cut down to a valid one; a negative one converts to a huge one and is none.)
constexpr bool isScalarValue(std::uint64_t c) {
  return c <= LAST_CODE_POINT && (c < FIRST_SURROGATE || c > LAST_SURROGATE);
}

// What opens a code point's text.
constexpr std::string_view CODE_POINT_PREFIX = "U+";
// "U+0041", "U+1F600": at least four upper-case hex digits.
std::string codePointText(char32_t c);

// What a U+ text says.
enum class CodePointParse {
  OK,
  MALFORMED,  // not "U+" (or "u+") and 4 to 6 hex digits
  TOO_LARGE,  // beyond U+10FFFF
  SURROGATE,  // a surrogate, no character
};
// Reads "U+XXXX" (4 to 6 hex digits, "u+" too) whole; c is set only when the result is OK.
CodePointParse parseCodePointText(std::string_view text, char32_t& c);
