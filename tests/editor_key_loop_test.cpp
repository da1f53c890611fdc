// The editor's key loop: moving the selection over the 48 picture positions, choosing the
// KeyType, highlighting the selected key, and keys that do nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/key_loop.h"
#include "editor_test_support.h"
#include "support/test_support.h"

namespace {

// Where Up and Down lead from each position, as the picture's rows stand.
constexpr std::size_t UP_TO[KEY_POSITIONS] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  // top row: no move
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,          // behind Tab
    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,              // behind Caps Lock
    26, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,              // bottom row
};
// The rows hold positions 0 to 13, 14 to 25, 26 to 36 and 37 to 47. Down does not undo Up, so each
// direction needs its own table: Down from 0 gives 14, but Up from 14 gives 1. No other position
// leads Down to 37, since 26 goes to 38, while Up takes both 37 and 38 to 26.
constexpr std::size_t DOWN_TO[KEY_POSITIONS] = {
    14, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
    36, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 47, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,  // bottom row: no move
};

// Runs the loop for one key from a given position and returns where the selection ends up. The Esc
// pushed after the key is what makes runKeyLoop return. Each call builds its own console and
// editor, so no selection or unread key carries over to the next.
std::size_t positionAfter(std::size_t from, int key) {
  ScopedMemoryConsole console;
  EditorState editor;
  useLayout(editor.layout, fixtureLayoutBytes());
  editor.selectedPosition = from;
  pushKeys(*console, {key, CONSOLE_KEY_ESC});
  runKeyLoop(editor);
  return editor.selectedPosition;
}

// Left and Right walk the positions as one line and ignore the picture's rows: Left from 14 gives
// 13, the end of the top row. Both stop at the ends, 0 and 47, and do not wrap.
TEST(KeyLoop, NavigationFromEveryPosition) {
  for (std::size_t from = 0; from < KEY_POSITIONS; ++from) {
    SCOPED_TRACE(from);
    EXPECT_EQ(positionAfter(from, CONSOLE_KEY_UP), UP_TO[from]) << "Up";
    EXPECT_EQ(positionAfter(from, CONSOLE_KEY_DOWN), DOWN_TO[from]) << "Down";
    EXPECT_EQ(positionAfter(from, CONSOLE_KEY_LEFT), from == 0 ? 0 : from - 1) << "Left";
    EXPECT_EQ(positionAfter(from, CONSOLE_KEY_RIGHT), from == 47 ? 47 : from + 1) << "Right";
    EXPECT_EQ(positionAfter(from, CONSOLE_KEY_HOME), 0u) << "Home";
    EXPECT_EQ(positionAfter(from, CONSOLE_KEY_END), 47u) << "End";
  }
}

// Calls the move functions on the state alone, with no keys and no layout set up here. If this
// passes while the navigation test fails, the place to look is how the loop maps keys to moves.
TEST(KeyLoop, MoveFunctionsFollowTheSameTable) {
  EditorState editor;
  for (std::size_t from = 0; from < KEY_POSITIONS; ++from) {
    editor.selectedPosition = from;
    moveSelectionUp(editor);
    EXPECT_EQ(editor.selectedPosition, UP_TO[from]) << from;
    // Up may have changed the position, so Down needs the starting one set again.
    editor.selectedPosition = from;
    moveSelectionDown(editor);
    EXPECT_EQ(editor.selectedPosition, DOWN_TO[from]) << from;
  }
}

// The cycle runs Lower, Upper, Alt, AltUpper and back to Lower, and Shift+Tab walks it backwards.
// Four presses make a full turn. From Lower, Tab and two Shift+Tabs pass Upper and Lower and end
// on AltUpper.
TEST(KeyLoop, TabAndShiftTabCycleTheKeyType) {
  struct Cycle {
    int start;
    std::vector<int> keys;
    int expected;
  };
  const Cycle cycles[] = {
      {KEYTYPE_LOWER, {CONSOLE_KEY_TAB}, KEYTYPE_UPPER},
      {KEYTYPE_ALT, {CONSOLE_KEY_TAB}, KEYTYPE_ALTUPPER},
      {KEYTYPE_ALTUPPER, {CONSOLE_KEY_TAB}, KEYTYPE_LOWER},
      {KEYTYPE_LOWER, {CONSOLE_KEY_SHIFT_TAB}, KEYTYPE_ALTUPPER},
      {KEYTYPE_UPPER, {CONSOLE_KEY_SHIFT_TAB}, KEYTYPE_LOWER},
      {KEYTYPE_ALTUPPER, {CONSOLE_KEY_SHIFT_TAB}, KEYTYPE_ALT},
      {KEYTYPE_UPPER, {CONSOLE_KEY_TAB, CONSOLE_KEY_TAB, CONSOLE_KEY_TAB, CONSOLE_KEY_TAB}, KEYTYPE_UPPER},
      {KEYTYPE_ALT,
       {CONSOLE_KEY_SHIFT_TAB, CONSOLE_KEY_SHIFT_TAB, CONSOLE_KEY_SHIFT_TAB, CONSOLE_KEY_SHIFT_TAB},
       KEYTYPE_ALT},
      {KEYTYPE_LOWER, {CONSOLE_KEY_TAB, CONSOLE_KEY_SHIFT_TAB, CONSOLE_KEY_SHIFT_TAB}, KEYTYPE_ALTUPPER},
  };
  for (const Cycle& cycle : cycles) {
    ScopedMemoryConsole console;
    EditorState editor;
    useLayout(editor.layout, fixtureLayoutBytes());
    // A position away from both ends, so the check after the run would notice Tab moving the
    // selection either way.
    editor.selectedPosition = 5;
    editor.picture.selectedKeyType = cycle.start;
    for (int key : cycle.keys) pushKeys(*console, {key});
    pushKeys(*console, {CONSOLE_KEY_ESC});
    runKeyLoop(editor);
    EXPECT_EQ(editor.picture.selectedKeyType, cycle.expected);
    EXPECT_EQ(editor.selectedPosition, 5u);
  }
}

// The cell of a position: its upper interior line and left column on the editor's picture.
std::uint16_t cellRow(std::size_t position) {
  // rowOffset counts from the picture's top row, so the row where the editor places the picture is
  // added.
  return static_cast<std::uint16_t>(PICTURE_EDITOR_ROW + keyPlaces[position].rowOffset);
}
std::uint16_t cellColumn(std::size_t position) { return keyPlaces[position].column; }

TEST(KeyLoop, HighlightsTheSelectedKeyOnlyWhileItIsSelected) {
  ScopedMemoryConsole console;
  EditorState editor;
  useLayout(editor.layout, fixtureLayoutBytes());
  pushKeys(*console, {CONSOLE_KEY_DOWN, CONSOLE_KEY_RIGHT, CONSOLE_KEY_TAB});
  // With no Esc in the script the loop is stopped while it waits for its next key, so the checks
  // see the screen in mid-use. The keys lead from 0 down to 14 and right to 15, and Tab turns
  // Lower into Upper.
  ASSERT_TRUE(runUntilKeysRunOut([&] { runKeyLoop(editor); }));
  ASSERT_EQ(editor.selectedPosition, 15u);
  // Both positions were selected on the way, so they show that leaving a key restores its plain
  // attribute.
  for (std::size_t position : {0, 14}) {
    EXPECT_EQ(attributesOf(*console, cellRow(position), cellColumn(position), 3), attributeRun(ATTR_EDITOR_KEY, 3));
  }
  EXPECT_EQ(attributesOf(*console, cellRow(15), cellColumn(15), 3), attributeRun(ATTR_EDITOR_KEY_SELECTED, 3));
  EXPECT_EQ(attributesOf(*console, cellRow(15) + 1, cellColumn(15), 4), attributeRun(ATTR_EDITOR_KEY_SELECTED, 4));
  // Position 15 is slot 13 ('w'), KeyType Upper: the box shows it, the cursor is on its Upper.
  EXPECT_EQ(cellsText(*console, 3, 44, 1), "W");
  EXPECT_EQ(cellsText(*console, 4, 44, 1), "w");
  EXPECT_EQ(console->cursorRow(), 3);
  EXPECT_EQ(console->cursorColumn(), 44);
  EXPECT_EQ(cellsText(*console, 7, 50, 7), "W ( 87)");
}

TEST(KeyLoop, KeysOutsideTheTableChangeNothing) {
  ScopedMemoryConsole console;
  EditorState editor;
  useLayout(editor.layout, fixtureLayoutBytes());
  const LayoutHeader header = editor.layout.workHeader;
  // Neither value is the one an editor starts with, so a key that reset the selection or the
  // KeyType would be noticed.
  editor.selectedPosition = 20;
  editor.picture.selectedKeyType = KEYTYPE_ALT;
  pushKeys(*console, {'a', '1', 'Y', 0x82, 0x4900 /* PgUp */, 0x5100 /* PgDn */, 0x3D00 /* F3 */, 0x08 /* Backspace */,
                      0x8600 /* F12 */});
  ASSERT_TRUE(runUntilKeysRunOut([&] { runKeyLoop(editor); }));
  EXPECT_EQ(editor.selectedPosition, 20u);
  EXPECT_EQ(editor.picture.selectedKeyType, KEYTYPE_ALT);
  EXPECT_EQ(std::memcmp(&editor.layout.workKeyTable, &editor.layout.loadedKeyTable, sizeof(KeyTable)), 0);
  EXPECT_EQ(std::memcmp(&editor.layout.workHeader, &header, sizeof header), 0);
  EXPECT_EQ(attributesOf(*console, cellRow(20), cellColumn(20), 3), attributeRun(ATTR_EDITOR_KEY_SELECTED, 3));
}

// F2 is not a plain bit flip: 0 becomes 1, but 1, 2 and 255 all become 0.
TEST(KeyLoop, F2FlipsTheAltUpperModeAndItsLabel) {
  struct Flip {
    std::uint8_t before;
    std::uint8_t after;
    const char* label;
  };
  // The Alt+Ctrl labels end in a blank to fill the same 12 cells, which wipes the last letter of
  // the longer Alt+Shift.
  const Flip flips[] = {
      {0, 1, "<- Alt+Shift"}, {1, 0, "<- Alt+Ctrl "}, {2, 0, "<- Alt+Ctrl "}, {255, 0, "<- Alt+Ctrl "}};
  for (const Flip& flip : flips) {
    ScopedMemoryConsole console;
    EditorState editor;
    useLayout(editor.layout, fixtureLayoutBytes());
    // Set after useLayout, which fills the layout from the fixture's bytes.
    editor.layout.workHeader.altUpperMode = flip.before;
    editor.picture.selectedKeyType = KEYTYPE_ALTUPPER;
    pushKeys(*console, {CONSOLE_KEY_F2});
    ASSERT_TRUE(runUntilKeysRunOut([&] { runKeyLoop(editor); }));
    EXPECT_EQ(editor.layout.workHeader.altUpperMode, flip.after);
    // The label beside the box changes at once, highlighted since AltUpper is selected.
    EXPECT_EQ(cellsText(*console, 3, 49, 12), flip.label);
    EXPECT_EQ(attributesOf(*console, 3, 49, 12), attributeRun(ATTR_EDITOR_KEY_SELECTED, 12));
  }
}

}  // namespace
