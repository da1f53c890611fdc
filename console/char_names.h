/// Unicode character names from ICU (through libtypewarp-names.so, opened on first use): the name
/// of one character, and the characters whose names hold every word of a query (the editor's
/// search by name).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// "U+0439 CYRILLIC SMALL LETTER SHORT I"; a character without a name of its own by ICU's label
// ("U+0001 <control-0001>").
std::string characterTitle(char32_t c);
// The character's Unicode name, or ICU's label for one without a name; empty for no character.
std::string characterName(char32_t c);

// The characters (in code point order, at most `limit`) whose names hold every word of query,
// ignoring case ("cyrillic small ya"); a query "U+XXXX" (4 to 6 hex digits) gives that
// character when it is one. An empty query finds nothing. All names are read from ICU once.
std::vector<char32_t> findCharacters(std::string_view query, std::size_t limit);
// Reads every name from ICU now (once), so that the first search answers as fast as the rest.
void readCharacterNames();
