// Text in a character set other than UTF-8: what each code page 850 byte becomes on standard
// output and on a terminal, and that no byte a terminal takes for a control ever goes out.
#include "terminal/charset.h"
#include "terminal/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <string>

#include "text/cp850.h"

namespace {

constexpr const char* ASCII = "ANSI_X3.4-1968";
// Sets with printable characters where others have controls: KOI8-R has lines at 0x80..0x9F,
// CP1252 letters and signs there; neither may go out in those bytes.
constexpr const char* CODESETS[] = {ASCII, "ISO-8859-1", "ISO-8859-15", "KOI8-R", "CP1252"};
constexpr const char* TERMINALS[] = {"xterm", "rxvt-unicode", "linux", "screen", "tmux-256color", "no-such-terminal"};

std::string allBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

bool isShown(unsigned char b) { return b >= 0x20 && b != 0x7F && (b < 0x80 || b > 0x9F); }

TEST(Charset, UnderUtf8EveryGlyphGoesOutAsItIs) {
  EXPECT_EQ(cp850ToText(allBytes(), "UTF-8"), cp850ToUtf8(allBytes()));
  const TerminalGlyphs glyphs = terminalGlyphs("UTF-8", "xterm");
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(glyphs.text[b], cp850Glyph(static_cast<std::uint8_t>(b))) << b;
    EXPECT_FALSE(glyphs.lineDrawing[b]) << b;
  }
}

TEST(Charset, PlainTextHoldsOneShownByteForEveryGlyph) {
  for (const char* codeset : CODESETS) {
    SCOPED_TRACE(codeset);
    const std::string text = cp850ToText(allBytes(), codeset);
    ASSERT_EQ(text.size(), 256u);
    for (std::size_t at = 0; at < text.size(); ++at) {
      EXPECT_TRUE(isShown(static_cast<unsigned char>(text[at]))) << "byte " << at;
    }
    EXPECT_EQ(text.substr(0x20, 0x5F), allBytes().substr(0x20, 0x5F));  // ASCII as it is
  }
}

TEST(Charset, PlainTextGlyphsAndStandIns) {
  struct Case {
    const char* codeset;
    std::string cp850;
    std::string text;
  };
  const Case cases[] = {
      {"ISO-8859-1", "\x82\x81\xE1\xF8\x9C", "\xE9\xFC\xDF\xB0\xA3"},  // é ü ß ° £
      {ASCII, "\x82\x81\xE1", "???"},
      {ASCII, "\xDA\xC4\xBF\xB3\xC0\xD9\xC5", "+-+|+++"},    // single lines
      {"ISO-8859-1", "\xC9\xCD\xBB\xBA\xCC\xB9", "+-+|++"},  // double lines as single
      {"ISO-8859-1", "\xDB\xB0\xB1\xF0", "##:-"},            // blocks, soft hyphen
      {"ISO-8859-1", "\x18\x19\x1A\x1B\x10\x11", "^v><><"},  // arrows
      {"CP1252", "\x9F\x82", "?\xE9"},                       // ƒ is 0x83 in CP1252: refused
      {"KOI8-R", "\xF6\xB8", "?\xBF"},                       // ÷ is 0x9F in KOI8-R: refused; ©
      {"ISO-8859-15", "\xCF\x82", "?\xE9"},                  // ¤ is € there; é
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset + (" " + testing::PrintToString(c.cp850)));
    EXPECT_EQ(cp850ToText(c.cp850, c.codeset), c.text);
  }
}

TEST(Charset, TerminalGlyphsAreShownBytesOrTheTerminalsLineDrawingSet) {
  for (const char* codeset : CODESETS) {
    for (const char* terminal : TERMINALS) {
      SCOPED_TRACE(std::string(codeset) + " " + terminal);
      const TerminalGlyphs glyphs = terminalGlyphs(codeset, terminal);
      for (int b = 0; b < 256; ++b) {
        ASSERT_EQ(glyphs.text[b].size(), 1u) << b;
        const auto sent = static_cast<unsigned char>(glyphs.text[b][0]);
        EXPECT_TRUE(isShown(sent)) << b;
        if (glyphs.lineDrawing[b]) {
          EXPECT_LT(sent, 0x80) << b;
        }
      }
    }
  }
}

// Lines come from the terminal's terminfo entry: xterm switches sets with ESC ( 0, the Linux
// console with SO after designating G1; a terminal without a line-drawing set gets stand-ins.
TEST(Charset, LinesInTheTerminalsLineDrawingSet) {
  struct Case {
    const char* terminal;
    std::string enable;
    std::string enter;
    std::string leave;
  };
  const Case cases[] = {
      {"xterm", "", "\x1B(0", "\x1B(B"},
      {"linux", "\x1B)0", "\x0E", "\x0F"},
      {"tmux-256color", "\x1B(B\x1B)0", "\x0E", "\x0F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    const TerminalGlyphs glyphs = terminalGlyphs(ASCII, c.terminal);
    EXPECT_EQ(glyphs.enableLineDrawing, c.enable);
    EXPECT_EQ(glyphs.enterLineDrawing, c.enter);
    EXPECT_EQ(glyphs.leaveLineDrawing, c.leave);
    for (const auto& [cp850, vt100] : {std::pair{0xC4, 'q'}, std::pair{0xCD, 'q'}, std::pair{0xB3, 'x'},
                                       std::pair{0xDA, 'l'}, std::pair{0xBC, 'j'}, std::pair{0xC5, 'n'}}) {
      EXPECT_TRUE(glyphs.lineDrawing[cp850]) << cp850;
      EXPECT_EQ(glyphs.text[cp850], std::string(1, vt100)) << cp850;
    }
    EXPECT_FALSE(glyphs.lineDrawing['A']);
    EXPECT_FALSE(glyphs.lineDrawing[0x82]);
    EXPECT_EQ(glyphs.text[0x82], "?");
  }
  // xterm's set has no arrows; the Linux console's has.
  EXPECT_EQ(terminalGlyphs(ASCII, "xterm").text[0x18], "^");
  EXPECT_TRUE(terminalGlyphs(ASCII, "linux").lineDrawing[0x18]);
  const TerminalGlyphs none = terminalGlyphs(ASCII, "no-such-terminal");
  EXPECT_FALSE(none.lineDrawing[0xC4]);
  EXPECT_EQ(none.text[0xC4], "-");
  EXPECT_EQ(none.text[0xC9], "+");
}

}  // namespace
