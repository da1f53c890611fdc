/*
 * Turns keystrokes into changes of the selected key. The loop highlights that key, waits, takes
 * the highlight off and looks the keystroke up in a table of small actions that share one
 * signature. An action works through the EditorState alone: it moves the selected position, steps
 * the picture's KeyType, or changes the layout under edit or its header. The selected key is drawn
 * afresh on each turn, which shows what the last action did to it. Positions index keyPlaces and
 * must be turned into slots before the layout is touched.
 */
#include "editor/key_loop.h"

#include <algorithm>

#include "console/console_io.h"
#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/edited_layout.h"
#include "editor/settings.h"
#include "layout/layout_record.h"

namespace {

constexpr std::size_t LAST_POSITION = KEY_POSITIONS - 1;
constexpr int SELECTED_KEY_DETAIL = 1;

// The picture's row of keys that holds a position, told by its places' rowOffset: its first and
// last position.
struct PictureRow {
  std::size_t first;
  std::size_t last;
};
// Widens from the position in both directions while the neighbour has the same rowOffset, so the
// keys of one row must stand next to each other in keyPlaces.
PictureRow rowOf(std::size_t position) {
  const std::uint16_t rowOffset = keyPlaces[position].rowOffset;
  PictureRow row{position, position};
  while (row.first > 0 && keyPlaces[row.first - 1].rowOffset == rowOffset) --row.first;
  while (row.last < LAST_POSITION && keyPlaces[row.last + 1].rowOffset == rowOffset) ++row.last;
  return row;
}

std::size_t selectedSlot(const EditorState& editor) { return keyPlaces[editor.selectedPosition].slot; }

void nextKeyType(EditorState& editor) {
  int& keyType = editor.picture.selectedKeyType;
  // KeyTypes count from 1. The remainder is taken before the 1 is added, so AltUpper gives 0 + 1
  // and wraps to Lower.
  keyType = keyType % KEYTYPE_ALTUPPER + 1;
}
// One back; before Lower comes AltUpper.
void previousKeyType(EditorState& editor) {
  int& keyType = editor.picture.selectedKeyType;
  // Adding KEYTYPE_ALTUPPER first keeps the dividend from going negative at Lower: 1 becomes
  // KEYTYPE_ALTUPPER - 1, and the final + 1 makes it AltUpper.
  keyType = (keyType + KEYTYPE_ALTUPPER - 2) % KEYTYPE_ALTUPPER + 1;
}
void editCharacter(EditorState& editor) {
  const std::size_t slot = selectedSlot(editor);
  const int keyType = editor.picture.selectedKeyType;
  // The result is stored unconditionally, so a cancelled choice leaves the key unchanged only if
  // chooseCell hands back the cell it was given.
  setEditedCell(editor, slot, keyType, chooseCell(editor, editedCell(editor, slot, keyType)));
}
void deleteCharacter(EditorState& editor) {
  setEditedCell(editor, selectedSlot(editor), editor.picture.selectedKeyType, NO_CHARACTER);
}
void toggleCapsLock(EditorState& editor) {
  // A reference into the layout under edit: the assignment below is the edit itself.
  std::uint8_t& capsLock = editedCapsLock(editor, selectedSlot(editor));
  capsLock = capsLock == 1 ? 0 : 1;
}
void restoreKey(EditorState& editor) { restoreEditedKey(editor, selectedSlot(editor)); }

void changeSwitchKey(EditorState& editor) { editSwitchKey(editor); }
void switchAltUpper(EditorState& editor) {
  std::uint8_t& mode = editor.layout.workHeader.altUpperMode;
  mode = mode == ALTUPPER_CTRL ? ALTUPPER_SHIFT : ALTUPPER_CTRL;
  drawAltUpperPanel(editor);
}

void selectFirst(EditorState& editor) { editor.selectedPosition = 0; }
void selectLast(EditorState& editor) { editor.selectedPosition = LAST_POSITION; }
void selectPrevious(EditorState& editor) {
  // The position is unsigned; stepping back from 0 would wrap to a huge index.
  editor.selectedPosition = editor.selectedPosition > 0 ? editor.selectedPosition - 1 : 0;
}
void selectNext(EditorState& editor) { editor.selectedPosition = std::min(editor.selectedPosition + 1, LAST_POSITION); }

struct KeyAction {
  int key;
  void (*action)(EditorState& editor);
};
constexpr KeyAction KEY_ACTIONS[] = {
    {CONSOLE_KEY_TAB, nextKeyType},     {CONSOLE_KEY_SHIFT_TAB, previousKeyType},
    {CONSOLE_KEY_ENTER, editCharacter}, {CONSOLE_KEY_SPACE, toggleCapsLock},
    {CONSOLE_KEY_F1, changeSwitchKey},  {CONSOLE_KEY_F2, switchAltUpper},
    {CONSOLE_KEY_HOME, selectFirst},    {CONSOLE_KEY_END, selectLast},
    {CONSOLE_KEY_UP, moveSelectionUp},  {CONSOLE_KEY_DOWN, moveSelectionDown},
    {CONSOLE_KEY_LEFT, selectPrevious}, {CONSOLE_KEY_RIGHT, selectNext},
    {CONSOLE_KEY_INS, restoreKey},      {CONSOLE_KEY_DEL, deleteCharacter},
};

}  // namespace

// Up takes the last key of the row above whose left edge is at or left of the selected key's,
// Down the first key of the row below at or right of it; the row's end key where none is.
void moveSelectionUp(EditorState& editor) {
  const PictureRow row = rowOf(editor.selectedPosition);
  // The top row starts at position 0, where row.first - 1 below would wrap.
  if (row.first == 0) return;
  const PictureRow above = rowOf(row.first - 1);
  const std::uint16_t column = keyPlaces[editor.selectedPosition].column;
  // Walks left from the row's right end. With the selected key at column 10 and keys above at 4, 8
  // and 12, it passes 12 and stops at 8.
  std::size_t position = above.last;
  while (position > above.first && keyPlaces[position].column > column) --position;
  editor.selectedPosition = position;
}

void moveSelectionDown(EditorState& editor) {
  const PictureRow row = rowOf(editor.selectedPosition);
  if (row.last == LAST_POSITION) return;
  const PictureRow below = rowOf(row.last + 1);
  const std::uint16_t column = keyPlaces[editor.selectedPosition].column;
  std::size_t position = below.first;
  while (position < below.last && keyPlaces[position].column < column) ++position;
  editor.selectedPosition = position;
}

void runKeyLoop(EditorState& editor) {
  for (;;) {
    drawKeyCell(editor.picture, editor.selectedPosition, ATTR_EDITOR_KEY_SELECTED, SELECTED_KEY_DETAIL);
    const int key = readKey();
    // Comes before the action, while selectedPosition still names the highlighted key; after a
    // move the old key would stay highlighted.
    drawKeyCell(editor.picture, editor.selectedPosition, ATTR_EDITOR_KEY, SELECTED_KEY_DETAIL);
    if (key == CONSOLE_KEY_ESC) return;
    for (const KeyAction& entry : KEY_ACTIONS) {
      if (entry.key == key) {
        entry.action(editor);
        // Leaves the table scan only; the key loop goes on. A key without an entry does nothing.
        break;
      }
    }
  }
}
