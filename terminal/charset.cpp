#include "terminal/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "terminal/cell_glyph.h"
#include "text/cp850.h"

namespace {

constexpr const char* ASCII_CODESET = "ANSI_X3.4-1968";
const iconv_t NO_CONVERTER = reinterpret_cast<iconv_t>(-1);
constexpr char32_t ASCII_LAST = 0x7F;
constexpr char UNKNOWN_STAND_IN = '?';

// Characters of the VT100 line-drawing set (the keys of terminfo's acsc) for the glyphs that have
// one, double lines as single, with a plain stand-in (mostly those of ncurses) where it has none.
struct LineDrawingGlyph {
  char32_t glyph;
  char vt100;
  char standIn;
};
constexpr LineDrawingGlyph LINE_DRAWING[] = {
    {U'\u2500', 'q', '-'}, {U'\u2550', 'q', '-'},  {U'\u2502', 'x', '|'}, {U'\u2551', 'x', '|'}, {U'\u250C', 'l', '+'},
    {U'\u2554', 'l', '+'}, {U'\u2510', 'k', '+'},  {U'\u2557', 'k', '+'}, {U'\u2514', 'm', '+'}, {U'\u255A', 'm', '+'},
    {U'\u2518', 'j', '+'}, {U'\u255D', 'j', '+'},  {U'\u251C', 't', '+'}, {U'\u2560', 't', '+'}, {U'\u2524', 'u', '+'},
    {U'\u2563', 'u', '+'}, {U'\u252C', 'w', '+'},  {U'\u2566', 'w', '+'}, {U'\u2534', 'v', '+'}, {U'\u2569', 'v', '+'},
    {U'\u253C', 'n', '+'}, {U'\u256C', 'n', '+'},  {U'\u2588', '0', '#'}, {U'\u2591', 'h', '#'}, {U'\u2592', 'a', ':'},
    {U'\u2593', 'a', '#'}, {U'\u00B0', 'f', '\''}, {U'\u00B1', 'g', '?'}, {U'\u00B7', '~', 'o'}, {U'\u2022', '~', 'o'},
    {U'\u00A3', '}', '?'}, {U'\u2191', '-', '^'},  {U'\u2193', '.', 'v'}, {U'\u2190', ',', '<'}, {U'\u2192', '+', '>'},
    {U'\u25BA', '+', '>'}, {U'\u25C4', ',', '<'},  {U'\u25B2', '-', '^'}, {U'\u25BC', '.', 'v'},
};
// Other glyphs with a plain stand-in better than '?'.
struct StandIn {
  char32_t glyph;
  char standIn;
};
constexpr StandIn STAND_INS[] = {
    {U'\u2010', '-'}, {U'\u2017', '_'}, {U'\u2580', '#'}, {U'\u2584', '#'}, {U'\u25A0', '#'},
};

// Box drawing and block elements: drawn with the terminal's line-drawing set, never the codeset's.
bool isLine(char32_t c) { return c >= U'\u2500' && c <= U'\u259F'; }

const LineDrawingGlyph* findLineDrawing(char32_t c) {
  for (const LineDrawingGlyph& entry : LINE_DRAWING) {
    if (entry.glyph == c) return &entry;
  }
  return nullptr;
}

char standInFor(char32_t c) {
  if (const LineDrawingGlyph* entry = findLineDrawing(c)) return entry->standIn;
  for (const StandIn& entry : STAND_INS) {
    if (entry.glyph == c) return entry.standIn;
  }
  return UNKNOWN_STAND_IN;
}

// A byte that a terminal shows as a character: no C0 control, no DEL, no C1 control (0x80..0x9F,
// which a terminal in an 8-bit set takes as controls).
bool isShownByte(unsigned char b) { return b >= 0x20 && b != 0x7F && (b < 0x80 || b > 0x9F); }

char32_t glyphOf(std::uint8_t b) {
  char32_t c = U' ';
  decodeUtf8(cp850Glyph(b), c);
  return c;
}

// A glyph (UTF-8: one character) as one byte of the encoder's set that a terminal shows, so that
// it fills one cell whatever the set; false when the set has none.
bool shownByte(TextEncoder& encoder, std::string_view glyph, char& out) {
  char32_t c = 0;
  std::string bytes;
  if (decodeUtf8(glyph, c) != glyph.size() || !encoder.encode(c, bytes) || bytes.size() != 1 ||
      !isShownByte(static_cast<unsigned char>(bytes[0]))) {
    return false;
  }
  out = bytes[0];
  return true;
}

bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The terminal's character for a VT100 line-drawing character, from acsc's pairs; 0 when none.
char acsCharacter(const std::string& acsc, char vt100) {
  for (std::size_t at = 0; at + 1 < acsc.size(); at += 2) {
    if (acsc[at] == vt100 && isShownByte(static_cast<unsigned char>(acsc[at + 1])) &&
        static_cast<unsigned char>(acsc[at + 1]) < 0x80) {
      return acsc[at + 1];
    }
  }
  return 0;
}

// Whether the locale asked for, installed or not, is a UTF-8 one (as tmux decides): the name in
// LC_ALL, else LC_CTYPE, else LANG, holds "UTF-8" or "UTF8" in either case.
bool namesUtf8Locale() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  if (name == nullptr) return false;
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
}

}  // namespace

const std::string& localeCodeset() {
  static const std::string codeset = [] {
    // A name that says UTF-8 is taken at its word: loading the locale (its character tables,
    // the converters' cache) would cost every command that prints a line.
    if (namesUtf8Locale()) return std::string("UTF-8");
    // The user's locale is read without making it the process's own.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return std::string(ASCII_CODESET);
    std::string name = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return name;
  }();
  return codeset;
}

bool isUtf8Codeset(std::string_view codeset) {
  return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

std::string cp850ToText(std::string_view bytes, const std::string& codeset) {
  if (isUtf8Codeset(codeset)) return cp850ToUtf8(bytes);
  TextEncoder encoder(codeset);
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    const char32_t glyph = glyphOf(b);
    char converted = 0;
    out += !isLine(glyph) && shownByte(encoder, cp850Glyph(b), converted) ? converted : standInFor(glyph);
  }
  return out;
}

std::string cp850ToLocaleText(std::string_view bytes) { return cp850ToText(bytes, localeCodeset()); }

TerminalGlyphs glyphsInCodeset(const std::string& codeset, const LineDrawingStrings& strings) {
  TerminalGlyphs glyphs;
  if (isUtf8Codeset(codeset)) {
    for (int b = 0; b < 256; ++b) glyphs.text[b] = cp850Glyph(static_cast<std::uint8_t>(b));
    return glyphs;
  }
  const std::string& acsc = strings.acsc;
  glyphs.enableLineDrawing = strings.enable;
  glyphs.enterLineDrawing = strings.enter;
  glyphs.leaveLineDrawing = strings.leave;
  const bool hasLineDrawing = !glyphs.enterLineDrawing.empty() && !glyphs.leaveLineDrawing.empty();

  TextEncoder encoder(codeset);
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = glyphOf(static_cast<std::uint8_t>(b));
    char converted = 0;
    if (!isLine(glyph) && shownByte(encoder, cp850Glyph(static_cast<std::uint8_t>(b)), converted)) {
      glyphs.text[b] = std::string(1, converted);
      continue;
    }
    const LineDrawingGlyph* line = findLineDrawing(glyph);
    const char acs = line != nullptr && hasLineDrawing ? acsCharacter(acsc, line->vt100) : 0;
    glyphs.lineDrawing[b] = acs != 0;
    glyphs.text[b] = std::string(1, acs != 0 ? acs : standInFor(glyph));
  }
  return glyphs;
}

std::string characterText(char32_t c, const std::string& codeset) {
  const std::string glyph = cellGlyphText(c);
  if (isUtf8Codeset(codeset)) return glyph;
  TextEncoder encoder(codeset);
  char converted = 0;
  return std::string(1, shownByte(encoder, glyph, converted) ? converted : UNKNOWN_STAND_IN);
}

CodesetCharacters codesetCharacters(const std::string& codeset) {
  CodesetCharacters characters{};
  iconv_t cd = iconv_open("UTF-32LE", codeset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return characters;
  for (int b = 0; b < 256; ++b) {
    char input = static_cast<char>(b);
    unsigned char output[8];
    char* in = &input;
    char* outAt = reinterpret_cast<char*>(output);
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof output;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) || outLeft != sizeof output - 4) {
      continue;
    }
    characters[b] = output[0] | (output[1] << 8) | (output[2] << 16) | (static_cast<char32_t>(output[3]) << 24);
  }
  iconv_close(cd);
  return characters;
}

TextEncoder::TextEncoder(const std::string& codeset) : utf8_(isUtf8Codeset(codeset)), converter_(nullptr) {
  if (utf8_) return;
  const iconv_t cd = iconv_open(codeset.c_str(), "UTF-32LE");
  if (cd != NO_CONVERTER) converter_ = cd;
}

TextEncoder::~TextEncoder() {
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

bool TextEncoder::encode(char32_t c, std::string& out) {
  if (utf8_) {
    out += encodeUtf8(c);
    return true;
  }
  if (converter_ == nullptr) {
    if (c > ASCII_LAST) return false;
    out += static_cast<char>(c);
    return true;
  }
  char input[4];
  for (int i = 0; i < 4; ++i) input[i] = static_cast<char>(c >> (8 * i));
  char output[16];
  char* in = input;
  char* at = output;
  std::size_t inLeft = sizeof input;
  std::size_t outLeft = sizeof output;
  const auto cd = static_cast<iconv_t>(converter_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const std::size_t result = iconv(cd, &in, &inLeft, &at, &outLeft);
  // A set with shift states goes back to its start after each character.
  const std::size_t reset = iconv(cd, nullptr, nullptr, &at, &outLeft);
  if (result == static_cast<std::size_t>(-1) || reset == static_cast<std::size_t>(-1)) return false;
  out.append(output, static_cast<std::size_t>(at - output));
  return true;
}

std::string utf8ToCodesetText(std::string_view utf8, const std::string& codeset) {
  TextEncoder encoder(codeset);
  std::string text;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(utf8.substr(at), c);
    at += length == 0 ? 1 : length;
    if (length == 0 || isControlCharacter(c) || !encoder.encode(c, text)) text += '?';
  }
  return text;
}
