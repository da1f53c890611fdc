// The character picker: where the selection starts, how keys move it, what it returns, and
// what it leaves on the chart.
#include <gtest/gtest.h>

#include <vector>

#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/picker.h"
#include "editor_test_support.h"
#include "support/test_support.h"

namespace {

// One picker run: the character it is opened with, the keys it reads and the character it returns.
// Each script must finish with Enter, Esc or Delete, as the picker returns on no other key.
struct PickCase {
  const char* name;
  std::uint8_t current;
  std::vector<int> keys;
  std::uint8_t expected;
};

// The chart holds 0x21 to 0xFF, 32 cells to a row, so Up and Down change the code by 0x20. From
// 0xDF, Down gives 0xFF, the last cell; from 0xE0 it would give 0x100, so the selection stays. The
// last row starts at 0xE1 and is one cell short. Characters below 0x21 have no cell: the selection
// then starts on 0x21, yet Esc still returns the character passed in.
const PickCase PICK_CASES[] = {
    // Start and end.
    {"no character, Esc gives it back", 0x00, {CONSOLE_KEY_ESC}, 0x00},
    {"no character, Enter takes the first cell", 0x00, {CONSOLE_KEY_ENTER}, 0x21},
    {"space starts on the first cell", 0x20, {CONSOLE_KEY_ENTER}, 0x21},
    {"space, Esc gives the space back", 0x20, {CONSOLE_KEY_ESC}, 0x20},
    {"control code starts on the first cell", 0x05, {CONSOLE_KEY_ENTER}, 0x21},
    {"control code, Esc gives it back", 0x05, {CONSOLE_KEY_ESC}, 0x05},
    {"Enter at once keeps a chart character", 'A', {CONSOLE_KEY_ENTER}, 'A'},
    {"Delete gives 0", 'A', {CONSOLE_KEY_RIGHT, CONSOLE_KEY_DEL}, 0x00},
    {"Esc after moving gives the old character", 'A', {CONSOLE_KEY_RIGHT, CONSOLE_KEY_DOWN, CONSOLE_KEY_ESC}, 'A'},
    // Movement.
    {"Home", 0x90, {CONSOLE_KEY_HOME, CONSOLE_KEY_ENTER}, 0x21},
    {"End", 0x30, {CONSOLE_KEY_END, CONSOLE_KEY_ENTER}, 0xFF},
    {"Left", 0x42, {CONSOLE_KEY_LEFT, CONSOLE_KEY_ENTER}, 0x41},
    {"Left from a row's first cell goes to the row above's last", 0x41, {CONSOLE_KEY_LEFT, CONSOLE_KEY_ENTER}, 0x40},
    {"Left stops at the first cell", 0x21, {CONSOLE_KEY_LEFT, CONSOLE_KEY_LEFT, CONSOLE_KEY_ENTER}, 0x21},
    {"Right", 0x40, {CONSOLE_KEY_RIGHT, CONSOLE_KEY_ENTER}, 0x41},
    {"Right stops at the last cell", 0xFE, {CONSOLE_KEY_RIGHT, CONSOLE_KEY_RIGHT, CONSOLE_KEY_ENTER}, 0xFF},
    {"Up keeps the column", 0x61, {CONSOLE_KEY_UP, CONSOLE_KEY_ENTER}, 0x41},
    {"Up from the second row", 0x41, {CONSOLE_KEY_UP, CONSOLE_KEY_ENTER}, 0x21},
    {"Up in the first row does nothing", 0x40, {CONSOLE_KEY_UP, CONSOLE_KEY_ENTER}, 0x40},
    {"Up in the first row, first cell", 0x21, {CONSOLE_KEY_UP, CONSOLE_KEY_ENTER}, 0x21},
    {"Down keeps the column", 0x21, {CONSOLE_KEY_DOWN, CONSOLE_KEY_ENTER}, 0x41},
    {"Down from 0xDF reaches 0xFF", 0xDF, {CONSOLE_KEY_DOWN, CONSOLE_KEY_ENTER}, 0xFF},
    {"Down from 0xE0 has no cell below", 0xE0, {CONSOLE_KEY_DOWN, CONSOLE_KEY_ENTER}, 0xE0},
    {"Down in the last row does nothing", 0xF0, {CONSOLE_KEY_DOWN, CONSOLE_KEY_ENTER}, 0xF0},
    // Typed characters.
    {"a typed character is selected, Enter takes it", 'A', {'x', CONSOLE_KEY_ENTER}, 'x'},
    {"a typed character, then Esc, gives the old one", 'A', {'x', CONSOLE_KEY_ESC}, 'A'},
    {"a typed code page 850 character", 'A', {0x82, CONSOLE_KEY_ENTER}, 0x82},
    {"the last typed character counts", 0x00, {'x', '!', 0xFF, CONSOLE_KEY_ENTER}, 0xFF},
    {"keys without meaning are ignored",
     'A',
     {CONSOLE_KEY_TAB, CONSOLE_KEY_F1, CONSOLE_KEY_INS, CONSOLE_KEY_SHIFT_TAB, CONSOLE_KEY_ENTER},
     'A'},
};

TEST(Picker, ReturnsByStartRulesMovesAndEndKeys) {
  for (const PickCase& test : PICK_CASES) {
    SCOPED_TRACE(test.name);
    ScopedMemoryConsole console;
    // The whole script is queued first, because pickCharacter reads keys until one of them ends
    // it.
    for (int key : test.keys) pushKeys(*console, {key});
    EditorState editor;
    EXPECT_EQ(pickCharacter(editor, test.current), test.expected);
    // The return value alone could match by chance, as when Esc gives back the old character. An
    // empty queue shows that the last key was read too.
    EXPECT_EQ(console->pendingKeys(), 0u) << "the picker ended early";
  }
}

// Arrow and other extended keys also carry 0xE0 as their character, so such a record is told apart
// by its scan code, 0x18 here, and not taken as typed text. The picker ignores it and Enter
// returns the unchanged 'A'. The cell of 0xE0 can still be reached by moving.
TEST(Picker, KeyTypingCodeE0IsReportedByScanCodeAndDoesNotSelectIt) {
  ScopedMemoryConsole console;
  // A key whose character is 0xE0 reaches the picker as 0x1800.
  pushKeys(*console, {keyRecord(0xE0, 0x18), CONSOLE_KEY_ENTER});
  EditorState editor;
  EXPECT_EQ(pickCharacter(editor, 'A'), 'A');
}

TEST(Picker, HighlightsTheSelectionAndShowsItsCode) {
  struct Shown {
    std::uint8_t current;
    std::vector<int> keys;
    std::uint16_t row, column;
    const char* field;  // the "Selected char" value as glyph text
  };
  // Row and column follow from the code: (code - 0x21) / 32 + 1 and the remainder + 1. For 'z',
  // 122 - 33 = 89, which gives row 3, column 26. For 0xFF, 222 gives row 7, column 31, and its
  // glyph is a blank, so the field starts with two spaces.
  const Shown cases[] = {
      {0x00, {}, 1, 1, "! ( 33)"},  {'A', {}, 2, 1, "A ( 65)"},   {'A', {CONSOLE_KEY_END}, 7, 31, "  (255)"},
      {0x40, {}, 1, 32, "@ ( 64)"}, {0xE0, {}, 6, 32, "Ó (224)"}, {0x00, {'z'}, 3, 26, "z (122)"},
  };
  for (const Shown& test : cases) {
    SCOPED_TRACE(test.field);
    ScopedMemoryConsole console;
    for (int key : test.keys) pushKeys(*console, {key});
    EditorState editor;
    // No script has an end key, so the picker is stopped while it waits and its highlight is still
    // on the screen. With an empty script this is the very first wait.
    ASSERT_TRUE(runUntilKeysRunOut([&] { pickCharacter(editor, test.current); }));
    EXPECT_EQ(console->cursorRow(), test.row);
    EXPECT_EQ(console->cursorColumn(), test.column);
    EXPECT_EQ(console->attributeAt(test.row, test.column), ATTR_EDITOR_CHART_PICK);
    // Eight cells are read though the value fills seven: the blank after it shows that nothing is
    // left over behind the closing bracket.
    EXPECT_EQ(cellsText(*console, SELECTED_CHAR_ROW, SELECTED_CHAR_COLUMN, 8), std::string(test.field) + " ");
    EXPECT_EQ(attributesOf(*console, SELECTED_CHAR_ROW, SELECTED_CHAR_COLUMN, 7),
              attributeRun(ATTR_EDITOR_SELECTED_CHAR, 7));
  }
}

// Starting on 'A', the keys select 'B', 'b', 0xFF, 0x21 and 'q' in turn, which with 'A' are the
// cells checked below. The first five must lose the highlight when the selection moves on, and 'q'
// when the picker ends, whichever key ends it.
TEST(Picker, EveryKeyPutsTheCellBackToTheChartLook) {
  for (int endKey : {CONSOLE_KEY_ENTER, CONSOLE_KEY_ESC, CONSOLE_KEY_DEL}) {
    SCOPED_TRACE(endKey);
    ScopedMemoryConsole console;
    pushKeys(*console, {CONSOLE_KEY_RIGHT, CONSOLE_KEY_DOWN, CONSOLE_KEY_END, CONSOLE_KEY_HOME, 'q', endKey});
    EditorState editor;
    pickCharacter(editor, 'A');
    // The letters are written as int because a braced list in a range-for needs one element type,
    // and the hex codes are already int.
    for (int code : {int{'A'}, int{'B'}, int{'b'}, 0xFF, 0x21, int{'q'}}) {
      // A cell on the chart holds the character whose code it stands for, so the code itself is
      // the expected content.
      EXPECT_EQ(console->charAt(chartRow(code), chartColumn(code)), code);
      EXPECT_EQ(console->attributeAt(chartRow(code), chartColumn(code)), ATTR_EDITOR_CHART) << code;
    }
  }
}

}  // namespace
