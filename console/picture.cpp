#include "console/picture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "console/char_names.h"
#include "console/console_io.h"
#include "layout/dead_key_forms.h"
#include "layout/key_slots.h"
#include "layout/layout_source.h"
#include "terminal/cell_glyph.h"
#include "text/code_points.h"
#include "text/cp850.h"
#include "text/cp850_text.h"

namespace {

using PictureLine = std::array<char, PICTURE_WIDTH + 1>;

// One picture line from its UTF-8 text to code page 850 bytes, at compile time: a character
// without a byte or a line of the wrong width does not compile.
template <std::size_t N>
consteval PictureLine toPictureLine(const char8_t (&text)[N]) {
  const Cp850Text<N> bytes(text);
  if (bytes.length != PICTURE_WIDTH) throw "picture line of the wrong width";
  PictureLine line{};
  std::copy_n(bytes.bytes, PICTURE_WIDTH, line.begin());
  return line;
}

constexpr PictureLine PICTURE_LINE_BYTES[PICTURE_LINES] = {
    toPictureLine(u8"┌────┬────┬────┬────┬────┬────┬────┬────┬────┬────┬────┬────┬────┬────┬────┐"),
    toPictureLine(u8"│    │    │    │    │    │    │    │    │    │    │    │    │    │    │    │"),
    toPictureLine(u8"│    │    │    │    │    │    │    │    │    │    │    │    │    │    │ ◄═ │"),
    toPictureLine(u8"├────┴──┬─┴──┬─┴──┬─┴──┬─┴──┬─┴──┬─┴──┬─┴──┬─┴──┬─┴──┬─┴──┬─┴──┬─┴──┬─┴────┤"),
    toPictureLine(u8"│       │    │    │    │    │    │    │    │    │    │    │    │    │      │"),
    toPictureLine(u8"│  Tab  │    │    │    │    │    │    │    │    │    │    │    │    │      │"),
    toPictureLine(u8"├───────┴┬───┴┬───┴┬───┴┬───┴┬───┴┬───┴┬───┴┬───┴┬───┴┬───┴┬───┴┬───┘      │"),
    toPictureLine(u8"│  Caps  │    │    │    │    │    │    │    │    │    │    │    │   ◄══╝   │"),
    toPictureLine(u8"│  Lock  │    │    │    │    │    │    │    │    │    │    │    │  Enter   │"),
    toPictureLine(u8"├─────┬──┴─┬──┴─┬──┴─┬──┴─┬──┴─┬──┴─┬──┴─┬──┴─┬──┴─┬──┴─┬──┴─┬──┴──────────┤"),
    toPictureLine(u8"│     │    │    │    │    │    │    │    │    │    │    │    │             │"),
    toPictureLine(u8"│Shift│    │    │    │    │    │    │    │    │    │    │    │    Shift    │"),
    toPictureLine(u8"└─────┴────┴────┴────┴────┴────┴────┴────┴────┴────┴────┴────┴─────────────┘"),
};

// Where a KeyType's character stands within a key's 4 x 2 interior, and where its label is shown
// beside the selected-key box.
struct KeyTypePlace {
  std::uint16_t rowDelta;
  std::uint16_t columnDelta;
  std::uint16_t labelRow;
  std::uint16_t labelColumn;
};
constexpr KeyTypePlace KEYTYPE_PLACES[KEY_CHARS] = {
    {1, 0, 4, 35},  // Lower
    {0, 0, 3, 35},  // Upper
    {1, 2, 4, 49},  // Alt
    {0, 2, 3, 49},  // AltUpper
};
// The order in which the box's labels and characters are written.
constexpr int BOX_ORDER[KEY_CHARS] = {KEYTYPE_UPPER, KEYTYPE_LOWER, KEYTYPE_ALTUPPER, KEYTYPE_ALT};

constexpr std::uint16_t CAPS_MARK_DELTA = 3;
constexpr std::uint8_t BACKGROUND_MASK = 0xF0;
// A dead key's mark: blue on the editor's light grey, yellow on any other background.
constexpr std::uint8_t GREY_BACKGROUND = 0x70;
constexpr std::uint8_t DEAD_ON_GREY = 0x01;
constexpr std::uint8_t DEAD_ELSEWHERE = 0x0E;

// The selected-key box: its interior's upper line and left column.
constexpr std::uint16_t BOX_ROW = 3;
constexpr std::uint16_t BOX_COLUMN = 44;

constexpr std::uint16_t NOTE_ROW = 6;
constexpr std::uint16_t NOTE_COLUMN = 35;
constexpr std::size_t NOTE_POSITION = 37;  // the extra key of 102-key keyboards
constexpr const char* NOTE_TEXT = "Only available on 102 kbd. ";
constexpr auto NOTE_BLANKS = blanks<27>();

constexpr auto SELECTED_CHAR_BLANKS = blanks<SELECTED_CHAR_WIDTH>();
constexpr auto SELECTED_CELL_BLANKS = blanks<SELECTED_CELL_WIDTH>();
// The name line below the picture: the selected cell named in full, from its second column.
constexpr std::uint16_t NAME_LINE_WIDTH = 80;

// Where a row of keys stands in the picture: the picture line of its interiors' upper line and
// its first key's left column; the keys follow one another KEY_PITCH columns apart.
struct PictureRowPlace {
  std::uint16_t rowOffset;
  std::uint16_t firstColumn;
};
constexpr PictureRowPlace PICTURE_ROW_PLACES[KEYBOARD_ROW_COUNT] = {{1, 3}, {4, 11}, {7, 12}, {10, 9}};
constexpr std::uint16_t KEY_PITCH = 5;

constexpr std::array<KeyPlace, KEY_POSITIONS> placesOfKeys() {
  std::array<KeyPlace, KEY_POSITIONS> places{};
  std::size_t position = 0;
  for (std::size_t row = 0; row < KEYBOARD_ROW_COUNT; ++row) {
    const PictureRowPlace& at = PICTURE_ROW_PLACES[row];
    for (std::size_t key = 0; key < KEYBOARD_ROWS[row].keycodes.size(); ++key, ++position) {
      places[position] = {static_cast<std::uint16_t>(KEYBOARD_ORDER[position]),
                          static_cast<std::uint16_t>(at.firstColumn + key * KEY_PITCH), at.rowOffset};
    }
  }
  return places;
}

constexpr auto INTERIOR_BLANKS = blanks<4>();

// The labels of Lower, Upper and Alt; AltUpper's is the picture's own.
constexpr const char* KEYTYPE_LABELS[KEY_CHARS - 1] = {"Lower ->", "Upper ->", "<- Alt      "};

void writeCharacterCell(char32_t c, std::uint16_t row, std::uint16_t column, std::uint8_t attribute) {
  writeCharacterAt(c, row, column, attribute);
}

const char* capsMark(const KeyRecord& key) { return key.capsLock == 1 ? "*" : " "; }

// A key's cell, from the picture's layout when there is one.
LayoutCell keyCell(const KeyboardPicture& picture, const KeyPlace& place, int keyType) {
  if (picture.pictureLayout == nullptr) return cp850ToUnicode(picture.workKeyTable.keys[place.slot].chars[keyType - 1]);
  return picture.pictureLayout->keys[place.slot].cells[keyType - 1];
}

void writeLayoutCell(LayoutCell cell, std::uint16_t row, std::uint16_t column, std::uint8_t attribute) {
  writeCharacterCell(pictureCharacter(cell), row, column, cellAttribute(cell, attribute));
}

// The CapsLock mark of a Unicode layout's key: Caps Lock on all levels or on levels 1 and 2.
const char* capsMark(const UnicodeKey& key) { return key.capsLock != 0 ? "*" : " "; }

const char* keyCapsMark(const KeyboardPicture& picture, const KeyPlace& place) {
  const UnicodeLayout* layout = picture.pictureLayout;
  return layout != nullptr ? capsMark(layout->keys[place.slot]) : capsMark(picture.workKeyTable.keys[place.slot]);
}

// What the Selected char field and the name line say of a Unicode cell.
std::string cellCode(LayoutCell cell) {
  if (cell == NO_CHARACTER) return "none";
  if (isDeadKeyCell(cell)) return "dead";
  return codePointText(cell);
}

const KeyTypePlace& placeOf(int keyType) { return KEYTYPE_PLACES[keyType - 1]; }

// The enlarged copy of one key beside the picture, with the labels, the selected KeyType marked
// and the selected character's code.
void drawSelectedKeyBox(const KeyboardPicture& picture, std::size_t position, const KeyRecord& key) {
  writeAt(position == NOTE_POSITION ? NOTE_TEXT : NOTE_BLANKS.data(), NOTE_ROW, NOTE_COLUMN, ATTR_YELLOW);
  writeAt(SELECTED_CHAR_BLANKS.data(), SELECTED_CHAR_ROW, SELECTED_CHAR_COLUMN, ATTR_WHITE);
  for (int keyType : BOX_ORDER) {
    const KeyTypePlace& place = placeOf(keyType);
    writeAt(keyTypeLabel(picture, keyType), place.labelRow, place.labelColumn, ATTR_GREY);
  }
  const KeyPlace& keyPlace = keyPlaces[position];
  for (int keyType : BOX_ORDER) {
    const KeyTypePlace& place = placeOf(keyType);
    writeLayoutCell(keyCell(picture, keyPlace, keyType), BOX_ROW + place.rowDelta, BOX_COLUMN + place.columnDelta,
                    ATTR_GREY);
  }
  writeAt(keyCapsMark(picture, keyPlace), BOX_ROW, BOX_COLUMN + CAPS_MARK_DELTA, ATTR_RED);

  const int keyType = picture.selectedKeyType;
  if (keyType < KEYTYPE_LOWER || keyType > KEYTYPE_ALTUPPER) return;
  const KeyTypePlace& selected = placeOf(keyType);
  writeAt(keyTypeLabel(picture, keyType), selected.labelRow, selected.labelColumn, ATTR_HIGHLIGHT);
  moveCursor(BOX_ROW + selected.rowDelta, BOX_COLUMN + selected.columnDelta);
  if (picture.pictureLayout != nullptr) {
    writeSelectedCell(picture, picture.pictureLayout->keys[keyPlace.slot].cells[keyType - 1], ATTR_WHITE);
  } else {
    writeSelectedChar(key.chars[keyType - 1], ATTR_WHITE);
  }
}

}  // namespace

constexpr std::array<KeyPlace, KEY_POSITIONS> keyPlaces = placesOfKeys();

const char* const pictureRows[PICTURE_LINES] = {
    PICTURE_LINE_BYTES[0].data(),  PICTURE_LINE_BYTES[1].data(),  PICTURE_LINE_BYTES[2].data(),
    PICTURE_LINE_BYTES[3].data(),  PICTURE_LINE_BYTES[4].data(),  PICTURE_LINE_BYTES[5].data(),
    PICTURE_LINE_BYTES[6].data(),  PICTURE_LINE_BYTES[7].data(),  PICTURE_LINE_BYTES[8].data(),
    PICTURE_LINE_BYTES[9].data(),  PICTURE_LINE_BYTES[10].data(), PICTURE_LINE_BYTES[11].data(),
    PICTURE_LINE_BYTES[12].data(),
};

char32_t pictureCharacter(LayoutCell cell) {
  if (!isDeadKeyCell(cell)) return cell;
  const char32_t mark = deadKeyMark(cell);
  return mark != 0 ? mark : COMBINING_BASE;
}

std::uint8_t cellAttribute(LayoutCell cell, std::uint8_t attribute) {
  if (!isDeadKeyCell(cell)) return attribute;
  const std::uint8_t background = attribute & BACKGROUND_MASK;
  return background | (background == GREY_BACKGROUND ? DEAD_ON_GREY : DEAD_ELSEWHERE);
}

const char* keyTypeLabel(const KeyboardPicture& picture, int keyType) {
  return keyType == KEYTYPE_ALTUPPER ? picture.altUpperLabel : KEYTYPE_LABELS[keyType - 1];
}

void writeSelectedChar(std::uint8_t ch, std::uint8_t attribute) {
  printAt(SELECTED_CHAR_ROW, SELECTED_CHAR_COLUMN, attribute, "%c (%3i)", ch, ch);
}

std::string cellTitle(LayoutCell cell) {
  if (cell == NO_CHARACTER) return "none (no character)";
  if (isDeadKeyCell(cell)) return describeCell(cell) + " (dead key)";
  return characterTitle(cell);
}

void writeNameLine(const KeyboardPicture& picture, const std::string& text) {
  const NameField field = picture.movedNameField.value_or(
      NameField{static_cast<std::uint16_t>(picture.pictureTopRow + PICTURE_LINES), 0, NAME_LINE_WIDTH, ATTR_BLACK});
  const std::uint8_t textAttribute = picture.movedNameField ? field.attribute : ATTR_GREY;
  writeAt(std::string(field.width, ' ').c_str(), field.row, field.column, field.attribute);
  if (field.width < 2) return;
  writeAt(text.substr(0, field.width - 2).c_str(), field.row, field.column + 1, textAttribute);
}

void writeSelectedCell(const KeyboardPicture& picture, LayoutCell cell, std::uint8_t attribute) {
  writeAt(SELECTED_CELL_BLANKS.data(), SELECTED_CHAR_ROW, SELECTED_CHAR_COLUMN, attribute);
  writeLayoutCell(cell == NO_CHARACTER ? U' ' : cell, SELECTED_CHAR_ROW, SELECTED_CHAR_COLUMN, attribute);
  writeAt(cellCode(cell).c_str(), SELECTED_CHAR_ROW, SELECTED_CHAR_COLUMN + 2, attribute);
  writeNameLine(picture, cellTitle(cell));
}

void drawKeyCell(const KeyboardPicture& picture, std::size_t position, std::uint8_t attribute, int detail) {
  const KeyPlace& place = keyPlaces[position];
  const KeyRecord& key = picture.workKeyTable.keys[place.slot];
  const std::uint16_t row = picture.pictureTopRow + place.rowOffset;
  const std::uint16_t column = place.column;

  writeAt(INTERIOR_BLANKS.data(), row, column, attribute);
  writeAt(INTERIOR_BLANKS.data(), row + 1, column, attribute);
  for (int keyType = KEYTYPE_LOWER; keyType <= KEYTYPE_ALTUPPER; ++keyType) {
    const KeyTypePlace& at = placeOf(keyType);
    writeLayoutCell(keyCell(picture, place, keyType), row + at.rowDelta, column + at.columnDelta, attribute);
  }
  writeAt(keyCapsMark(picture, place), row, column + CAPS_MARK_DELTA,
          (attribute & BACKGROUND_MASK) | ATTR_CAPS_FOREGROUND);

  if (detail != 0) drawSelectedKeyBox(picture, position, key);
}

void drawKeyboardPicture(const KeyboardPicture& picture, std::uint8_t lineAttribute, std::uint8_t cellAttribute) {
  for (std::size_t line = 0; line < PICTURE_LINES; ++line) {
    writeAt(pictureRows[line], picture.pictureTopRow + line, PICTURE_COLUMN, lineAttribute);
  }
  for (std::size_t position = 0; position < KEY_POSITIONS; ++position) {
    drawKeyCell(picture, position, cellAttribute, 0);
  }
}
