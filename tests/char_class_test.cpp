// The character table made at build time answers as ICU does, for every code point.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <map>

#include "layout/char_class.h"

namespace {

// Maps ICU's general category to the class the table should give. A category absent from the map
// counts as GRAPHIC: 'A' is an uppercase letter, is not found, and so comes out GRAPHIC.
CharClass icuClass(UChar32 c) {
  // Static, so the map is built once and not for each of the 0x110000 code points.
  static const std::map<int, CharClass> GROUPS = {
      {U_NON_SPACING_MARK, CharClass::COMBINING_MARK},
      {U_ENCLOSING_MARK, CharClass::COMBINING_MARK},
      {U_COMBINING_SPACING_MARK, CharClass::SPACING_MARK},
      {U_SPACE_SEPARATOR, CharClass::SPACE},
      {U_CONTROL_CHAR, CharClass::UNPRINTABLE},
      {U_FORMAT_CHAR, CharClass::UNPRINTABLE},
      {U_UNASSIGNED, CharClass::UNPRINTABLE},
      {U_SURROGATE, CharClass::UNPRINTABLE},
      {U_PRIVATE_USE_CHAR, CharClass::UNPRINTABLE},
      {U_LINE_SEPARATOR, CharClass::UNPRINTABLE},
      {U_PARAGRAPH_SEPARATOR, CharClass::UNPRINTABLE},
  };
  const auto group = GROUPS.find(u_charType(c));
  return group == GROUPS.end() ? CharClass::GRAPHIC : group->second;
}

TEST(CharClass, EveryCodePointAsIcu) {
  int wrong = 0;
  // Surrogates are in the range too, expected as UNPRINTABLE. The loop stops at the tenth
  // mismatch, which keeps a badly wrong table from flooding the output.
  for (UChar32 c = 0; c <= 0x10FFFF && wrong < 10; ++c) {
    const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    const CharProperties properties = charProperties(static_cast<char32_t>(c));
    // Only the Wide and Fullwidth values count as wide; the others, Ambiguous among them, do not.
    const bool alike =
        properties.charClass == icuClass(c) && properties.wide == (width == U_EA_WIDE || width == U_EA_FULLWIDTH);
    if (!alike) ADD_FAILURE() << "U+" << std::hex << c << " differs from ICU";
    wrong += alike ? 0 : 1;
  }
}

TEST(CharClass, KnownCharactersAndBeyondTheLast) {
  EXPECT_EQ(charProperties(U'A').charClass, CharClass::GRAPHIC);
  EXPECT_EQ(charProperties(U'\u0301').charClass, CharClass::COMBINING_MARK);
  EXPECT_TRUE(charProperties(U'\u4E2D').wide);
  EXPECT_FALSE(charProperties(U'\u0439').wide);
  EXPECT_EQ(charProperties(U'\u3000').charClass, CharClass::SPACE);  // wide and a space
  EXPECT_TRUE(charProperties(U'\u3000').wide);
  // One past the last code point, then the largest char32_t: the loop above reaches neither, and
  // both must still get an answer.
  EXPECT_EQ(charProperties(char32_t{0x110000}).charClass, CharClass::UNPRINTABLE);
  EXPECT_EQ(charProperties(char32_t{0xFFFFFFFF}).charClass, CharClass::UNPRINTABLE);
}

}  // namespace
