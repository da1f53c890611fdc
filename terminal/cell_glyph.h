/// How the character of a console cell is drawn in exactly one column, so that no column of a
/// screen moves: code page 850's characters as the PC glyphs, a combining mark on a dotted circle,
/// a wide or unprintable character as a stand-in.
#pragma once
#include <string>

// Drawn for a character that takes two columns (East Asian Wide or Fullwidth, most emoji).
constexpr char32_t WIDE_STAND_IN = U'\u25A1';
// Drawn for a character with no glyph of its own (controls, format characters, unassigned).
constexpr char32_t UNPRINTABLE_STAND_IN = U'\uFFFD';
// The base a combining mark is drawn on.
constexpr char32_t COMBINING_BASE = U'\u25CC';

// The UTF-8 text that shows c in one cell. A character of code page 850 shows as that byte's
// glyph (0x01..0x1F and 0x7F as the PC glyphs, U+0000 and U+00A0 blank, U+00AD as U+2010).
std::string cellGlyphText(char32_t c);
