// Build-time generator: writes the runs of code points with the same class and width, from ICU's
// general category and East Asian width, as lines of the table char_class.cpp includes.
#include <unicode/uchar.h>

#include <cstdio>

#include "layout/char_class.h"
#include "layout/char_class_bits.h"

namespace {

CharClass classOf(UChar32 c) {
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK: return CharClass::COMBINING_MARK;
    case U_COMBINING_SPACING_MARK: return CharClass::SPACING_MARK;
    case U_SPACE_SEPARATOR: return CharClass::SPACE;
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return CharClass::UNPRINTABLE;
    default: return CharClass::GRAPHIC;
  }
}

std::uint32_t bitsOf(UChar32 c) {
  const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  const bool wide = width == U_EA_WIDE || width == U_EA_FULLWIDTH;
  return (static_cast<std::uint32_t>(classOf(c)) << RUN_CLASS_SHIFT) | (wide ? RUN_WIDE_BIT : 0);
}

}  // namespace

int main() {
  std::printf("// Made by char_class_table from ICU %s (Unicode %s).\n", U_ICU_VERSION, U_UNICODE_VERSION);
  std::uint32_t last = ~0u;
  for (UChar32 c = 0; c <= static_cast<UChar32>(LAST_CODE_POINT); ++c) {
    const std::uint32_t bits = bitsOf(c);
    if (bits == last) continue;
    std::printf("0x%08Xu,\n", (static_cast<std::uint32_t>(c) << RUN_START_SHIFT) | bits);
    last = bits;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
