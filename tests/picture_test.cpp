// The keyboard picture: its lines, the key placement, key cells and the selected-key box.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <iterator>
#include <utility>

#include "console/picture.h"
#include "picture_fixture.h"
#include "support/test_support.h"
#include "terminal/console.h"

namespace {

constexpr std::uint8_t LINES_EDITOR = 0x78;
constexpr std::uint8_t CELLS_EDITOR = 0x70;
constexpr std::uint8_t CELLS_SELECTED = 0x1F;
constexpr std::uint8_t VIEW_ATTRIBUTE = 0x07;
constexpr std::uint8_t VERTICAL_BAR = 0xB3;

// A row's attributes as rowAttributes() spells them: count cells of one attribute.
std::string attributes(std::uint8_t attribute, std::size_t count) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", attribute);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += hex;
  return text;
}

// Fills count cells from (row, column) with one character and attribute.
void fillCells(MemoryConsole& screen, std::uint16_t row, std::uint16_t column, std::uint16_t count, std::uint8_t ch,
               std::uint8_t attribute) {
  const std::string cells(count, static_cast<char>(ch));
  screen.writeCells(reinterpret_cast<const std::uint8_t*>(cells.data()), count, row, column, attribute);
}

class Picture : public ::testing::Test {
 protected:
  KeyTable workKeyTable = fixtureKeyTable();
  KeyboardPicture picture{workKeyTable};

  // The picture's rows as glyph text, trailing blanks dropped.
  std::string pictureText(MemoryConsole& screen) {
    std::string text;
    for (std::uint16_t row = picture.pictureTopRow; row < picture.pictureTopRow + PICTURE_LINES; ++row) {
      std::string line = screen.rowText(row);
      line.erase(line.find_last_not_of(' ') + 1);
      text += line + "\n";
    }
    return text;
  }
  // Raw bytes of count cells from (row, column).
  std::string cellBytes(std::uint16_t row, std::uint16_t column, std::uint16_t count) {
    std::string bytes;
    for (std::uint16_t i = 0; i < count; ++i) bytes += static_cast<char>(console->charAt(row, column + i));
    return bytes;
  }
  std::uint16_t cellRow(std::size_t position) { return picture.pictureTopRow + keyPlaces[position].rowOffset; }

  ScopedMemoryConsole console;
};

TEST_F(Picture, EmptyTableShowsTheBareLines) {
  std::memset(&workKeyTable, 0, sizeof workKeyTable);
  console->setCursor(1, 1);
  drawKeyboardPicture(picture, LINES_EDITOR, CELLS_EDITOR);
  EXPECT_EQ(compareWithGolden("picture_blank.txt", pictureText(*console)), "");
  EXPECT_EQ(console->cursorRow(), 1);
  EXPECT_EQ(console->cursorColumn(), 1);
  // Line 2's Backspace arrow and line 7's Enter arrow are the byte 0x11.
  EXPECT_EQ(console->charAt(picture.pictureTopRow + 2, 74), 0x11);
  EXPECT_EQ(console->charAt(picture.pictureTopRow + 7, 70), 0x11);
}

// Frame cells keep the line attribute, key interiors the cell attribute, CapsLock marks red on
// the cells' background; nothing outside rows 9..21, columns 2..77 is written.
TEST_F(Picture, FixtureLayoutTextAndAttributes) {
  struct Case {
    std::uint8_t lines, cells, mark;
  };
  for (const Case& c : {Case{LINES_EDITOR, CELLS_EDITOR, 0x74}, Case{VIEW_ATTRIBUTE, VIEW_ATTRIBUTE, 0x04}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.lines) << "/" << int(c.cells));
    ScopedMemoryConsole screen;
    screen->setCursor(24, 5);
    drawKeyboardPicture(picture, c.lines, c.cells);
    EXPECT_EQ(compareWithGolden("picture_fixture.txt", pictureText(*screen)), "");
    EXPECT_EQ(screen->cursorRow(), 24);
    EXPECT_EQ(screen->cursorColumn(), 5);

    MemoryConsole expected;  // untouched cells: blank, 0x07
    for (std::uint16_t line = 0; line < PICTURE_LINES; ++line) {
      fillCells(expected, picture.pictureTopRow + line, PICTURE_COLUMN, PICTURE_WIDTH, ' ', c.lines);
    }
    for (const KeyPlace& place : keyPlaces) {
      const std::uint16_t row = picture.pictureTopRow + place.rowOffset;
      fillCells(expected, row, place.column, 4, ' ', c.cells);
      fillCells(expected, row + 1, place.column, 4, ' ', c.cells);
      fillCells(expected, row, place.column + 3, 1, ' ', c.mark);
    }
    for (std::uint16_t row = 0; row < screen->rows(); ++row) {
      EXPECT_EQ(screen->rowAttributes(row), expected.rowAttributes(row)) << "row " << row;
    }
  }
}

TEST_F(Picture, KeyPlacesFitTheFrame) {
  std::memset(&workKeyTable, 0, sizeof workKeyTable);
  drawKeyboardPicture(picture, LINES_EDITOR, CELLS_EDITOR);
  std::set<std::uint16_t> slots;
  for (std::size_t p = 0; p < KEY_POSITIONS; ++p) {
    SCOPED_TRACE(p);
    const KeyPlace& place = keyPlaces[p];
    slots.insert(place.slot);
    ASSERT_TRUE(place.rowOffset == 1 || place.rowOffset == 4 || place.rowOffset == 7 || place.rowOffset == 10);
    if (p > 0 && keyPlaces[p - 1].rowOffset == place.rowOffset) {
      EXPECT_EQ(place.column, keyPlaces[p - 1].column + 5);  // left to right, one key apart
    }
    for (std::uint16_t row : {cellRow(p), static_cast<std::uint16_t>(cellRow(p) + 1)}) {
      EXPECT_EQ(console->charAt(row, place.column - 1), VERTICAL_BAR);
      for (char ch : cellBytes(row, place.column, 4)) EXPECT_TRUE(ch == ' ' || ch == '\0');
      EXPECT_EQ(console->charAt(row, place.column + 4), VERTICAL_BAR);
    }
  }
  EXPECT_EQ(slots.size(), KEY_SLOTS);
  EXPECT_EQ(*slots.rbegin(), KEY_SLOTS - 1);

  struct Spot {
    std::size_t position;
    std::uint16_t slot, column, row;
  };
  for (const Spot& s : {Spot{0, 35, 3, 10}, Spot{13, 36, 68, 10}, Spot{14, 12, 11, 13}, Spot{26, 24, 12, 16},
                        Spot{37, 47, 9, 19}, Spot{47, 46, 59, 19}}) {
    SCOPED_TRACE(s.position);
    EXPECT_EQ(keyPlaces[s.position].slot, s.slot);
    EXPECT_EQ(keyPlaces[s.position].column, s.column);
    EXPECT_EQ(cellRow(s.position), s.row);
  }
}

// Upper, blank, AltUpper, mark over Lower, blank, Alt, blank; bytes written as they are.
TEST_F(Picture, KeyCellShowsItsCharactersAsRawBytes) {
  struct Case {
    std::size_t position;
    std::string upperLine;
    std::string lowerLine;
  };
  const Case cases[] = {
      {0, "~ \x1B ", "` \x01 "},                                 // slot 35: control bytes
      {16, "E \x90*", "e \x82 "},                                // slot 14: accents, CapsLock
      {37, std::string("\0 \0 ", 4), std::string("\0 \0 ", 4)},  // slot 47: no characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // What was in the cell before must not show through.
    const std::uint16_t column = keyPlaces[c.position].column;
    fillCells(*console, cellRow(c.position), column, 4, '#', 0x55);
    fillCells(*console, cellRow(c.position) + 1, column, 4, '#', 0x55);
    drawKeyCell(picture, c.position, CELLS_EDITOR, 0);
    EXPECT_EQ(cellBytes(cellRow(c.position), column, 4), c.upperLine);
    EXPECT_EQ(cellBytes(cellRow(c.position) + 1, column, 4), c.lowerLine);
  }
}

TEST_F(Picture, CapsLockMarkOnlyForValueOne) {
  struct Case {
    std::uint8_t capsLock;
    char mark;
  };
  for (const Case& c : {Case{0, ' '}, Case{1, '*'}, Case{2, ' '}, Case{255, ' '}}) {
    for (std::uint8_t attribute : {CELLS_EDITOR, CELLS_SELECTED, VIEW_ATTRIBUTE}) {
      SCOPED_TRACE(testing::Message() << int(c.capsLock) << " " << std::hex << int(attribute));
      workKeyTable.keys[keyPlaces[20].slot].capsLock = c.capsLock;
      drawKeyCell(picture, 20, attribute, 0);
      const std::uint16_t column = keyPlaces[20].column + 3;
      EXPECT_EQ(console->charAt(cellRow(20), column), c.mark);
      EXPECT_EQ(console->attributeAt(cellRow(20), column), (attribute & 0xF0) | 0x04);
      EXPECT_EQ(console->attributeAt(cellRow(20), column - 1), attribute);
    }
  }
}

struct LabelPlace {
  std::uint16_t row, column;
  const char* text;
};

// Drawing with detail 1 for each KeyType in turn, on one screen: exactly the chosen label is
// highlighted, the cursor stands on its character in the box, and the field shows its code.
TEST_F(Picture, DetailOneMarksTheSelectedKeyType) {
  std::strcpy(picture.altUpperLabel, "<- Alt+Ctrl ");
  const LabelPlace labels[KEY_CHARS] = {
      {4, 35, "Lower ->"}, {3, 35, "Upper ->"}, {4, 49, "<- Alt      "}, {3, 49, "<- Alt+Ctrl "}};
  struct Case {
    int keyType;
    std::uint16_t cursorRow, cursorColumn;
    const char* field;
  };
  const std::size_t position = 16;  // slot 14: e E é É, CapsLock 1
  for (const Case& c : {Case{KEYTYPE_ALT, 4, 46, "\x82 (130)"}, Case{KEYTYPE_LOWER, 4, 44, "e (101)"},
                        Case{KEYTYPE_ALTUPPER, 3, 46, "\x90 (144)"}, Case{KEYTYPE_UPPER, 3, 44, "E ( 69)"}}) {
    SCOPED_TRACE(c.keyType);
    picture.selectedKeyType = c.keyType;
    drawKeyCell(picture, position, CELLS_SELECTED, 1);
    for (int t = 0; t < 4; ++t) {
      const LabelPlace& label = labels[t];
      const std::uint16_t length = static_cast<std::uint16_t>(std::strlen(label.text));
      EXPECT_EQ(cellBytes(label.row, label.column, length), label.text);
      const std::uint8_t want = t == c.keyType - 1 ? 0x1F : 0x07;
      for (std::uint16_t i = 0; i < length; ++i) EXPECT_EQ(console->attributeAt(label.row, label.column + i), want);
    }
    EXPECT_EQ(console->cursorRow(), c.cursorRow);
    EXPECT_EQ(console->cursorColumn(), c.cursorColumn);
    EXPECT_EQ(cellBytes(7, 50, 7), c.field);
    EXPECT_EQ(console->rowAttributes(7).substr(2 * 50, 2 * 7), attributes(0x0F, 7));
    // The box: Upper, AltUpper, mark over Lower, Alt; the mark red on black.
    EXPECT_EQ(cellBytes(3, 44, 4), "E \x90*");
    EXPECT_EQ(cellBytes(4, 44, 3), "e \x82");
    EXPECT_EQ(console->rowAttributes(3).substr(2 * 44, 2 * 4), "07070704");
    // The key in the picture in the selected attribute.
    EXPECT_EQ(console->attributeAt(cellRow(position), keyPlaces[position].column), CELLS_SELECTED);
  }
}

TEST_F(Picture, SelectedKeyScreenGolden) {
  std::strcpy(picture.altUpperLabel, "<- Alt+Shift");
  drawKeyboardPicture(picture, LINES_EDITOR, CELLS_EDITOR);
  picture.selectedKeyType = KEYTYPE_ALTUPPER;
  drawKeyCell(picture, 0, CELLS_SELECTED, 1);  // slot 35: ` ~ and control bytes
  EXPECT_EQ(compareWithGolden("picture_selected.txt", console->screenText()), "");
  EXPECT_EQ(cellBytes(7, 50, 7), "\x1B ( 27)");
}

// The 102-key note: shown for position 37 in yellow, blanked for any other with detail 1, and
// neither the note, the box nor the cursor is touched with detail 0.
TEST_F(Picture, NoteAndBoxOnlyWithDetail) {
  for (std::uint16_t row = 0; row < PICTURE_EDITOR_ROW; ++row) fillCells(*console, row, 0, 80, 'X', 0x5A);
  console->setCursor(22, 7);
  for (std::size_t p = 0; p < KEY_POSITIONS; ++p) drawKeyCell(picture, p, CELLS_SELECTED, 0);
  for (std::uint16_t row = 0; row < PICTURE_EDITOR_ROW; ++row) {
    EXPECT_EQ(console->rowText(row), std::string(80, 'X'));
    EXPECT_EQ(console->rowAttributes(row), attributes(0x5A, 80));
  }
  EXPECT_EQ(console->cursorRow(), 22);
  EXPECT_EQ(console->cursorColumn(), 7);

  struct Case {
    std::size_t position;
    const char* note;
    const char* field;
  };
  for (const Case& c :
       {Case{14, "                           ", "q (113)"}, Case{37, "Only available on 102 kbd. ", "       "},
        Case{36, "                           ", "' ( 39)"}}) {
    SCOPED_TRACE(c.position);
    drawKeyCell(picture, c.position, CELLS_SELECTED, 1);
    EXPECT_EQ(cellBytes(6, 35, 27), c.note);
    EXPECT_EQ(console->rowAttributes(6).substr(2 * 35, 2 * 27), attributes(0x0E, 27));
    EXPECT_EQ(console->charAt(6, 34), 'X');
    EXPECT_EQ(console->charAt(6, 62), 'X');
    EXPECT_EQ(cellBytes(7, 50, 7), c.field);
  }
}

TEST_F(Picture, KeyTypeOutsideOneToFourMarksNothing) {
  for (int keyType : {0, 5}) {
    SCOPED_TRACE(keyType);
    picture.selectedKeyType = KEYTYPE_UPPER;
    drawKeyCell(picture, 16, CELLS_SELECTED, 1);
    console->setCursor(20, 0);
    picture.selectedKeyType = keyType;
    drawKeyCell(picture, 16, CELLS_SELECTED, 1);
    EXPECT_EQ(console->rowAttributes(3).substr(2 * 35, 2 * 8), attributes(0x07, 8));
    EXPECT_EQ(console->rowAttributes(3).substr(2 * 49, 2 * 12), attributes(0x07, 12));
    EXPECT_EQ(console->cursorRow(), 20);
    EXPECT_EQ(cellBytes(7, 50, 7), "       ");
  }
}

// Each dead key drawn as its own mark (spacing accent, else combining mark), in a foreground that
// marks it as dead: no two alike, and none like the plain character it resembles.
TEST(PictureTest, DeadKeysDrawnDistinctlyAndMarkedAsDead) {
  struct Case {
    std::uint32_t keysym;
    char32_t drawn;
  };
  const Case cases[] = {
      {XKB_KEY_dead_caron, U'\u02C7'},     {XKB_KEY_dead_breve, U'\u02D8'},       {XKB_KEY_dead_abovedot, U'\u02D9'},
      {XKB_KEY_dead_abovering, U'\u02DA'}, {XKB_KEY_dead_doubleacute, U'\u02DD'}, {XKB_KEY_dead_acute, U'\u00B4'},
      {XKB_KEY_dead_belowdot, U'\u0323'},
  };
  UnicodeLayout layout;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    layout.keys[keyPlaces[i].slot].cells[0] = deadKeyCell(cases[i].keysym);
  const std::size_t plain = std::size(cases);  // the spacing acute as a character
  layout.keys[keyPlaces[plain].slot].cells[0] = U'\u00B4';
  ScopedMemoryConsole screen;
  const KeyTable table{};
  KeyboardPicture picture{table};
  picture.pictureLayout = &layout;
  picture.pictureTopRow = 9;
  drawKeyboardPicture(picture, 0x78, 0x70);
  const auto lowerOf = [&](std::size_t position) {
    const KeyPlace& place = keyPlaces[position];
    return std::make_pair(screen->characterAt(picture.pictureTopRow + place.rowOffset + 1, place.column),
                          screen->attributeAt(picture.pictureTopRow + place.rowOffset + 1, place.column));
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lowerOf(i), std::make_pair(cases[i].drawn, std::uint8_t{0x71}));
  }
  EXPECT_EQ(lowerOf(plain), std::make_pair(U'\u00B4', std::uint8_t{0x70}));
  EXPECT_EQ(cellAttribute(deadKeyCell(XKB_KEY_dead_acute), 0x1F), 0x1E);  // selected, and in the lists
  EXPECT_EQ(cellAttribute(deadKeyCell(XKB_KEY_dead_acute), 0x07), 0x0E);  // /View
}

}  // namespace
