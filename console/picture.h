/// The keyboard picture: 13 lines of the four typing rows, each of the 48 redefinable keys with
/// its four characters and CapsLock mark, and the editor's enlarged copy of the selected key.
#pragma once
#include <array>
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
// By picture position: the keyboard's rows (layout/key_slots.h) one after another, left to right.
extern const std::array<KeyPlace, KEY_POSITIONS> keyPlaces;

// The character a key cell shows for one of its cells: the character itself; a dead key as its
// spacing accent, else its combining mark (on U+25CC), else U+25CC alone.
char32_t pictureCharacter(LayoutCell cell);
// The attribute a cell is drawn in: a dead key's foreground marks it as dead (blue on light grey,
// else yellow), any other cell keeps the attribute.
std::uint8_t cellAttribute(LayoutCell cell, std::uint8_t attribute);
// The size of a KeyType's label beside the selected-key box (a picture's altUpperLabel, which the
// AltUpper panel writes, included).
constexpr std::size_t KEYTYPE_LABEL_SIZE = 13;

// The "Selected char" field: the selected character and its code, as the picture's box and the
// character picker write it.
constexpr std::uint16_t SELECTED_CHAR_ROW = 7;
constexpr std::uint16_t SELECTED_CHAR_COLUMN = 50;
constexpr std::size_t SELECTED_CHAR_WIDTH = 7;
void writeSelectedChar(std::uint8_t ch, std::uint8_t attribute);
constexpr std::size_t SELECTED_CELL_WIDTH = 12;
// Where a selected cell's name goes instead of the line below the picture (the editor's title bar
// on a screen with no row to spare): a field of `width` cells from `column`, cleared and written
// in `attribute`, the name from its second cell with at least one blank after it.
struct NameField {
  std::uint16_t row;
  std::uint16_t column;
  std::uint16_t width;
  std::uint8_t attribute;
};

// One keyboard picture's state, held by the editor and by /View: the key table whose bytes its key
// cells show (workKeyTable) or the Unicode layout whose characters they show instead, the screen
// row of its first line, the KeyType the selected-key box marks, the AltUpper label beside that
// box and where the selected cell's name goes.
struct KeyboardPicture {
  explicit KeyboardPicture(const KeyTable& table) : workKeyTable(table) {}
  KeyboardPicture(const KeyboardPicture&) = delete;
  KeyboardPicture& operator=(const KeyboardPicture&) = delete;

  const KeyTable& workKeyTable;
  const UnicodeLayout* pictureLayout = nullptr;  // none: workKeyTable's bytes
  std::uint16_t pictureTopRow = PICTURE_EDITOR_ROW;
  int selectedKeyType = KEYTYPE_LOWER;
  char altUpperLabel[KEYTYPE_LABEL_SIZE] = "            ";
  std::optional<NameField> movedNameField;  // none: the line below the picture
};

// The label of a KeyType beside the selected-key box.
const char* keyTypeLabel(const KeyboardPicture& picture, int keyType);
// The "Selected char" field for a cell of the picture's Unicode layout, in the 12 columns up to
// the box's frame: its glyph and "U+0439" ("dead" for a dead key, "none"), and the line below the
// picture naming it in full ("U+0439 CYRILLIC SMALL LETTER SHORT I").
void writeSelectedCell(const KeyboardPicture& picture, LayoutCell cell, std::uint8_t attribute);
// Other text where the name goes (a notice about the selected character), cut to fit.
void writeNameLine(const KeyboardPicture& picture, const std::string& text);
// A cell named in full: "U+0439 CYRILLIC SMALL LETTER SHORT I", "dead_acute (dead key)",
// "none (no character)".
std::string cellTitle(LayoutCell cell);

void drawKeyCell(const KeyboardPicture& picture, std::size_t position, std::uint8_t attribute, int detail);
void drawKeyboardPicture(const KeyboardPicture& picture, std::uint8_t lineAttribute, std::uint8_t cellAttribute);
