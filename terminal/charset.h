/// Text out in the locale's character set. In UTF-8 every code page 850 glyph goes out as it is;
/// in another set, what the set holds goes out in it, lines in the terminal's line-drawing set, and
/// the rest as a plain stand-in, never as a byte a terminal takes for a control.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include <cstdint>

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG) as nl_langinfo(CODESET) names
// it. When that locale is not installed: "UTF-8" if its name says UTF-8, else "ANSI_X3.4-1968"
// (ASCII). Read once.
const std::string& localeCodeset();
bool isUtf8Codeset(std::string_view codeset);

// Unicode characters in a character set (the locale's, for a terminal session): one character
// at a time through iconv, with the set's lack of a character told apart from its bytes. The one
// way from a Unicode character to the bytes of a set.
class TextEncoder {
 public:
  // A set iconv does not know holds ASCII only.
  explicit TextEncoder(const std::string& codeset);
  ~TextEncoder();
  TextEncoder(const TextEncoder&) = delete;
  TextEncoder& operator=(const TextEncoder&) = delete;

  // Appends c in the set to out; false, with nothing appended, when the set has no such character.
  bool encode(char32_t c, std::string& out);

 private:
  bool utf8_;
  void* converter_;  // iconv's descriptor, or null when the set is UTF-8 or unknown
};

// UTF-8 text for showing in codeset: each character the set holds in it, any other and every
// control character (C0, DEL, C1) or malformed sequence as '?'.
std::string utf8ToCodesetText(std::string_view utf8, const std::string& codeset);

// Bytes of code page 850 as text in codeset, for standard output: glyphs the set holds in one
// byte in it, lines and the rest as plain stand-ins ('-', '|', '+', '?').
std::string cp850ToText(std::string_view bytes, const std::string& codeset);
// The same in the locale's character set.
std::string cp850ToLocaleText(std::string_view bytes);

// How each code page 850 byte is drawn on a terminal that works in codeset.
struct TerminalGlyphs {
  std::array<std::string, 256> text;    // the bytes to send for it
  std::array<bool, 256> lineDrawing{};  // text is a character of the line-drawing set
  std::string enableLineDrawing;        // sent once before the set is first used (terminfo enacs)
  std::string enterLineDrawing;         // smacs
  std::string leaveLineDrawing;         // rmacs
};
// A terminal's line-drawing set as its terminfo entry gives it (terminal/terminal_glyphs.h reads it).
struct LineDrawingStrings {
  std::string acsc;    // pairs of a VT100 line-drawing character and the terminal's own
  std::string enable;  // enacs
  std::string enter;   // smacs
  std::string leave;   // rmacs
};
TerminalGlyphs glyphsInCodeset(const std::string& codeset, const LineDrawingStrings& strings);

// How a character beyond code page 850 is drawn in one cell on a terminal that works in codeset:
// its cellGlyphText in UTF-8; in another set that glyph as one byte of the set, else '?'.
std::string characterText(char32_t c, const std::string& codeset);

// The Unicode character of each byte of a single-byte character set (0: none), for reading what
// a terminal in that set sends.
using CodesetCharacters = std::array<char32_t, 256>;
CodesetCharacters codesetCharacters(const std::string& codeset);
