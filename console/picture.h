/// The keyboard picture: 13 lines of the four typing rows, each of the 48 redefinable keys with
/// its four characters and CapsLock mark, and the editor's enlarged copy of the selected key.
#pragma once
#include <cstddef>
#include <string>

#include "layout/layout_record.h"
#include "layout/unicode_layout.h"

constexpr std::size_t PICTURE_LINES = 13;
constexpr std::size_t PICTURE_WIDTH = 76;
constexpr std::uint16_t PICTURE_COLUMN = 2;
constexpr std::uint16_t PICTURE_EDITOR_ROW = 9;
// Every slot has one place in the picture.
constexpr std::size_t KEY_POSITIONS = KEY_SLOTS;

// Picture lines as code page 850 bytes, 76 characters each.
extern const char* const pictureRows[PICTURE_LINES];

struct KeyPlace {
  std::uint16_t slot;       // the key's slot in the KeyTable
  std::uint16_t column;     // screen column of the interior's left edge
  std::uint16_t rowOffset;  // picture line of the interior's upper line: 1, 4, 7 or 10
};
extern const KeyPlace keyPlaces[KEY_POSITIONS];

extern std::uint16_t pictureTopRow;
// The layout whose characters the picture's key cells show; none: workKeyTable's bytes.
extern const UnicodeLayout* pictureLayout;
// The character a key cell shows for one of its cells: the character itself; a dead key as its
// spacing accent where code page 850 has one, else as U+25CC.
char32_t pictureCharacter(LayoutCell cell);
extern int selectedKeyType;
// Labels beside the selected-key box, by KeyType - 1; label 3 is written by the AltUpper panel.
constexpr std::size_t KEYTYPE_LABEL_SIZE = 13;
extern char altUpperLabel[KEYTYPE_LABEL_SIZE];
extern const char* const keyTypeLabels[KEY_CHARS];

// The "Selected char" field: the selected character and its code, as the picture's box and the
// character picker write it.
constexpr std::uint16_t SELECTED_CHAR_ROW = 7;
constexpr std::uint16_t SELECTED_CHAR_COLUMN = 50;
constexpr std::size_t SELECTED_CHAR_WIDTH = 7;
void writeSelectedChar(std::uint8_t ch, std::uint8_t attribute);
// The same for a cell of pictureLayout, in the 12 columns up to the box's frame: its glyph and
// "U+0439" ("dead" for a dead key, "none"), and the line below the picture naming it in full
// ("U+0439 CYRILLIC SMALL LETTER SHORT I").
constexpr std::size_t SELECTED_CELL_WIDTH = 12;
void writeSelectedCell(LayoutCell cell, std::uint8_t attribute);
// A cell named in full: "U+0439 CYRILLIC SMALL LETTER SHORT I", "dead_acute (dead key)",
// "none (no character)".
std::string cellTitle(LayoutCell cell);

void drawKeyCell(std::size_t position, std::uint8_t attribute, int detail);
void drawKeyboardPicture(std::uint8_t lineAttribute, std::uint8_t cellAttribute);
