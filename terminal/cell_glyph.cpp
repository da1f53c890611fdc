/*
 * Chooses the text for one cell in two steps: code page 850's own glyph where there is one, else a
 * form picked by the character's class and width.
 */
#include "terminal/cell_glyph.h"

#include "layout/char_class.h"
#include "text/cp850.h"

namespace {

enum class Drawing { ITSELF, COMBINING, WIDE, UNPRINTABLE };

// Widths and classes from the character property table, the same in every locale.
Drawing drawingOf(char32_t c) {
  const CharProperties properties = charProperties(c);
  switch (properties.charClass) {
    case CharClass::COMBINING_MARK: return Drawing::COMBINING;
    case CharClass::UNPRINTABLE: return Drawing::UNPRINTABLE;
    default: return properties.wide ? Drawing::WIDE : Drawing::ITSELF;
  }
}

}  // namespace

std::string cellGlyphText(char32_t c) {
  const int byte = cp850FromTypedUnicode(c);
  if (byte >= 0) return std::string(cp850Glyph(static_cast<std::uint8_t>(byte)));
  switch (drawingOf(c)) {
    case Drawing::ITSELF: return encodeUtf8(c);
    // The mark takes no column of its own: U+0301 gives U+25CC U+0301, two characters in one cell.
    case Drawing::COMBINING: return encodeUtf8(COMBINING_BASE) + encodeUtf8(c);
    case Drawing::WIDE: return encodeUtf8(WIDE_STAND_IN);
    case Drawing::UNPRINTABLE: break;
  }
  return encodeUtf8(UNPRINTABLE_STAND_IN);
}
