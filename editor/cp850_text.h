/// Screen texts of the editor, written here as UTF-8 and turned into code page 850 bytes while
/// compiling, so that frame lines stay readable in the source.
#pragma once
#include <cstddef>

namespace cp850_text_detail {

struct GlyphByte {
  char32_t glyph;
  unsigned char byte;
};

// The non-ASCII characters the editor's texts use, with their code page 850 bytes.
inline constexpr GlyphByte EDITOR_GLYPHS[] = {
    {U'─', 0xC4}, {U'│', 0xB3}, {U'┌', 0xDA}, {U'┐', 0xBF}, {U'└', 0xC0}, {U'┘', 0xD9},
    {U'├', 0xC3}, {U'┤', 0xB4}, {U'┴', 0xC1}, {U'↑', 0x18}, {U'↓', 0x19}, {U'→', 0x1A},
    {U'←', 0x1B},
};

consteval unsigned char cp850Byte(char32_t glyph) {
  if (glyph < 0x80) return static_cast<unsigned char>(glyph);
  for (const GlyphByte& entry : EDITOR_GLYPHS) {
    if (entry.glyph == glyph) return entry.byte;
  }
  throw "character without a code page 850 byte in an editor text";
}

}  // namespace cp850_text_detail

// A NUL-terminated code page 850 text made from a UTF-8 literal at compile time.
template <std::size_t N>
struct Cp850Text {
  char bytes[N] = {};
  std::size_t length = 0;

  consteval Cp850Text(const char8_t (&utf8)[N]) {
    for (std::size_t i = 0; i + 1 < N;) {
      const unsigned lead = utf8[i];
      const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      char32_t glyph = size == 1 ? lead : lead & (0x7F >> size);
      for (std::size_t k = 1; k < size; ++k) glyph = (glyph << 6) | (utf8[i + k] & 0x3F);
      bytes[length++] = static_cast<char>(cp850_text_detail::cp850Byte(glyph));
      i += size;
    }
  }
  constexpr const char* text() const { return bytes; }
};
