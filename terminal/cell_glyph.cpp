#include "terminal/cell_glyph.h"

#include <unicode/uchar.h>

#include "text/cp850.h"

namespace {

enum class Drawing { ITSELF, COMBINING, WIDE, UNPRINTABLE };

// Widths and classes from ICU's character properties, the same in every locale.
Drawing drawingOf(char32_t c) {
  const auto ch = static_cast<UChar32>(c);
  switch (u_charType(ch)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK: return Drawing::COMBINING;
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return Drawing::UNPRINTABLE;
    default: break;
  }
  const int width = u_getIntPropertyValue(ch, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? Drawing::WIDE : Drawing::ITSELF;
}

}  // namespace

std::string cellGlyphText(char32_t c) {
  const int byte = cp850FromTypedUnicode(c);
  if (byte >= 0) return std::string(cp850Glyph(static_cast<std::uint8_t>(byte)));
  switch (drawingOf(c)) {
    case Drawing::ITSELF: return encodeUtf8(c);
    case Drawing::COMBINING: return encodeUtf8(COMBINING_BASE) + encodeUtf8(c);
    case Drawing::WIDE: return encodeUtf8(WIDE_STAND_IN);
    case Drawing::UNPRINTABLE: break;
  }
  return encodeUtf8(UNPRINTABLE_STAND_IN);
}
