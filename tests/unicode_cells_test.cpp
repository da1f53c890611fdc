// The console grid holds characters: code page 850 bytes enter as characters and read back as
// the same bytes, characters beyond it are drawn one cell each.
#include <gtest/gtest.h>

#include <string>

#include "terminal/memory_console.h"

namespace {

TEST(UnicodeCells, EveryCodePage850ByteReadsBackAsItself) {
  MemoryConsole console(1, 256);
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  console.writeCells(reinterpret_cast<const std::uint8_t*>(every.data()), 256, 0, 0, 0x07);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(console.charAt(0, static_cast<std::uint16_t>(b)), b);
  // Bytes that draw alike stay apart in the grid: the pilcrow of 0x14 and 0xF4, the blanks.
  EXPECT_EQ(console.characterAt(0, 0x14), U'\x14');
  EXPECT_EQ(console.characterAt(0, 0xF4), U'\u00B6');
  EXPECT_EQ(console.characterAt(0, 0xFF), U'\u00A0');
}

TEST(UnicodeCells, EachCharacterIsDrawnInOneCell) {
  struct Case {
    char32_t c;
    const char* drawn;
    std::uint8_t byte;  // what charAt reads
  };
  const Case cases[] = {
      {U'\u0439', "й", '?'},        // Cyrillic: itself
      {U'\u03A9', "Ω", '?'},        // Greek
      {U'\u0301', "◌\u0301", '?'},  // a combining mark on a dotted circle
      {U'\u4E2D', "□", '?'},        // a wide character: a stand-in
      {U'\U0001F600', "□", '?'},    // an emoji
      {U'\u200D', "\uFFFD", '?'},   // a format character: no glyph of its own
      {U'\u0085', "\uFFFD", '?'},   // a C1 control is never drawn as itself
      {U'\x11', "◄", 0x11},         // code page 850's controls as the PC glyphs
      {U'\u00AD', "‐", 0xF0},       // the soft hyphen in one cell
      {U'\u00E9', "é", 0x82},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    MemoryConsole console(1, 3);
    const char32_t text[] = {U'[', c.c, U']'};
    console.writeText(text, 3, 0, 0, 0x1F);
    EXPECT_EQ(console.rowText(0), std::string("[") + c.drawn + "]");
    EXPECT_EQ(console.charAt(0, 1), c.byte);
    EXPECT_EQ(console.characterAt(0, 1), c.c);
    EXPECT_EQ(console.rowAttributes(0), "1F1F1F");
  }
}

}  // namespace
