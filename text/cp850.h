/// Code page 850: the glyph of every byte as UTF-8, and the way back from Unicode.
/// Shared by everything that shows layout bytes, so no byte ever reaches a terminal as a control code.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <cstdint>

// The UTF-8 text of the glyph that byte b shows on a PC console (0x00, 0x20 and 0xFF are blanks).
std::string_view cp850Glyph(std::uint8_t b);
// The Unicode character of a code page 850 byte as a layout types it: 0x01..0x1F and 0x7F are
// control characters (not the PC glyphs the console draws), 0xF0 the soft hyphen, 0xFF the
// no-break space; 0 for byte 0.
char32_t cp850ToUnicode(std::uint8_t b);
// The code page 850 byte for a Unicode character, or -1 when it has none.
int cp850FromUnicode(char32_t c);
// The byte b whose cp850ToUnicode(b) is c (0 for 0), or -1 when there is none.
int cp850FromTypedUnicode(char32_t c);
// Bytes of code page 850 as glyph text in UTF-8.
std::string cp850ToUtf8(std::string_view bytes);
// UTF-8 text as code page 850 bytes, at most maxChars of them; an unmappable character or a
// malformed sequence becomes '?'.
std::string utf8ToCp850(std::string_view utf8, std::size_t maxChars);
// The UTF-8 bytes of a Unicode character.
std::string encodeUtf8(char32_t c);
// Bytes in the UTF-8 sequence that a lead byte starts; 0 for a byte that starts none: a
// continuation byte (80..BF), an overlong lead (C0, C1) or a lead beyond U+10FFFF (F5..FF).
std::size_t utf8SequenceLength(unsigned char lead);
// Decodes one UTF-8 character from the front of text; returns its length in bytes (0 when the
// text is empty or the sequence is malformed or incomplete).
std::size_t decodeUtf8(std::string_view text, char32_t& c);
