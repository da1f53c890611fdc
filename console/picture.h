/// The keyboard picture: 13 lines of the four typing rows, each of the 48 redefinable keys with
/// its four characters and CapsLock mark, and the editor's enlarged copy of the selected key.
#pragma once
#include <cstddef>
#include <optional>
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
// spacing accent, else its combining mark (on U+25CC), else U+25CC alone.
char32_t pictureCharacter(LayoutCell cell);
// The attribute a cell is drawn in: a dead key's foreground marks it as dead (blue on light grey,
// else yellow), any other cell keeps the attribute.
std::uint8_t cellAttribute(LayoutCell cell, std::uint8_t attribute);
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
// Where that name goes instead of the line below the picture (the editor's title bar on a screen
// with no row to spare): a field of `width` cells from `column`, cleared and written in
// `attribute`, the name from its second cell with at least one blank after it.
struct NameField {
  std::uint16_t row;
  std::uint16_t column;
  std::uint16_t width;
  std::uint8_t attribute;
};
extern std::optional<NameField> movedNameField;
// Other text where the name goes (a notice about the selected character), cut to fit.
void writeNameLine(const std::string& text);
// A cell named in full: "U+0439 CYRILLIC SMALL LETTER SHORT I", "dead_acute (dead key)",
// "none (no character)".
std::string cellTitle(LayoutCell cell);

void drawKeyCell(std::size_t position, std::uint8_t attribute, int detail);
void drawKeyboardPicture(std::uint8_t lineAttribute, std::uint8_t cellAttribute);
