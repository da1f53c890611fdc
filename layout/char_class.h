/// What kind of character a code point is and how many columns a terminal gives it, from a
/// compact table made at build time from ICU's character properties (no ICU at run time).
#pragma once
#include <cstdint>

// General categories, grouped as the drawing and the layout source tell them apart.
enum class CharClass : std::uint8_t {
  GRAPHIC,         // letters, numbers, punctuation, symbols
  SPACE,           // space separators (Zs)
  SPACING_MARK,    // combining marks that take a column (Mc)
  COMBINING_MARK,  // non-spacing and enclosing marks (Mn, Me)
  UNPRINTABLE,     // controls, format characters, surrogates, private use, unassigned, Zl, Zp
};

struct CharProperties {
  CharClass charClass;
  bool wide;  // East Asian Wide or Fullwidth: two columns in a terminal
};

CharProperties charProperties(char32_t c);
