#include "editor/key_loop.h"

#include <algorithm>
#include <iterator>

#include "console/console_io.h"
#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/edited_layout.h"
#include "editor/settings.h"
#include "layout/layout_record.h"

std::size_t selectedPosition = 0;

namespace {

constexpr std::size_t LAST_POSITION = KEY_POSITIONS - 1;
constexpr int SELECTED_KEY_DETAIL = 1;

// The picture's rows of keys, top to bottom, told apart by the rowOffset of a position's place.
// Up and Down step by `stepDown` between a row and the next, then take the nearest key of the
// target row.
struct PictureRow {
  std::uint16_t rowOffset;
  std::size_t first;
  std::size_t last;
  std::size_t stepDown;
};
constexpr PictureRow PICTURE_ROWS[] = {
    {1, 0, 13, 13},
    {4, 14, 25, 12},
    {7, 26, 36, 12},
    {10, 37, 47, 0},
};
constexpr std::size_t PICTURE_ROW_COUNT = std::size(PICTURE_ROWS);

std::size_t rowOfSelection() {
  std::size_t row = 0;
  while (row + 1 < PICTURE_ROW_COUNT && PICTURE_ROWS[row].rowOffset != keyPlaces[selectedPosition].rowOffset) {
    ++row;
  }
  return row;
}

std::size_t nearestInRow(std::size_t position, const PictureRow& row) {
  return std::clamp(position, row.first, row.last);
}

std::size_t selectedSlot() { return keyPlaces[selectedPosition].slot; }

void nextKeyType() { selectedKeyType = selectedKeyType % KEYTYPE_ALTUPPER + 1; }
// One back; before Lower comes AltUpper.
void previousKeyType() { selectedKeyType = (selectedKeyType + KEYTYPE_ALTUPPER - 2) % KEYTYPE_ALTUPPER + 1; }
void editCharacter() {
  setEditedCell(selectedSlot(), selectedKeyType, chooseCell(editedCell(selectedSlot(), selectedKeyType)));
}
void deleteCharacter() { setEditedCell(selectedSlot(), selectedKeyType, NO_CHARACTER); }
void toggleCapsLock() {
  std::uint8_t& capsLock = editedCapsLock(selectedSlot());
  capsLock = capsLock == 1 ? 0 : 1;
}
void restoreKey() { restoreEditedKey(selectedSlot()); }

void switchAltUpper() {
  workHeader.altUpperMode = workHeader.altUpperMode == ALTUPPER_CTRL ? ALTUPPER_SHIFT : ALTUPPER_CTRL;
  drawAltUpperPanel();
}

void selectFirst() { selectedPosition = 0; }
void selectLast() { selectedPosition = LAST_POSITION; }
void selectPrevious() { selectedPosition = selectedPosition > 0 ? selectedPosition - 1 : 0; }
void selectNext() { selectedPosition = std::min(selectedPosition + 1, LAST_POSITION); }

struct KeyAction {
  int key;
  void (*action)();
};
constexpr KeyAction KEY_ACTIONS[] = {
    {KEY_TAB, nextKeyType},     {KEY_SHIFT_TAB, previousKeyType},
    {KEY_ENTER, editCharacter}, {KEY_SPACE, toggleCapsLock},
    {KEY_F1, editSwitchKey},    {KEY_F2, switchAltUpper},
    {KEY_HOME, selectFirst},    {KEY_END, selectLast},
    {KEY_UP, moveSelectionUp},  {KEY_DOWN, moveSelectionDown},
    {KEY_LEFT, selectPrevious}, {KEY_RIGHT, selectNext},
    {KEY_INS, restoreKey},      {KEY_DEL, deleteCharacter},
};

}  // namespace

void moveSelectionUp() {
  const std::size_t row = rowOfSelection();
  if (row == 0) return;
  const PictureRow& above = PICTURE_ROWS[row - 1];
  selectedPosition = nearestInRow(selectedPosition - above.stepDown, above);
}

void moveSelectionDown() {
  const std::size_t row = rowOfSelection();
  if (row + 1 == PICTURE_ROW_COUNT) return;
  selectedPosition = nearestInRow(selectedPosition + PICTURE_ROWS[row].stepDown, PICTURE_ROWS[row + 1]);
}

void runKeyLoop() {
  for (;;) {
    drawKeyCell(selectedPosition, ATTR_EDITOR_KEY_SELECTED, SELECTED_KEY_DETAIL);
    const int key = readKey();
    drawKeyCell(selectedPosition, ATTR_EDITOR_KEY, SELECTED_KEY_DETAIL);
    if (key == KEY_ESC) return;
    for (const KeyAction& entry : KEY_ACTIONS) {
      if (entry.key == key) {
        entry.action();
        break;
      }
    }
  }
}
