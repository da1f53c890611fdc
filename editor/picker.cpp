#include "editor/picker.h"

#include <algorithm>

#include "console/console_io.h"
#include "console/picture.h"
#include "editor/attributes.h"

namespace {

int firstCode(int) { return CHART_FIRST_CODE; }
int lastCode(int) { return CHART_LAST_CODE; }
int previousCode(int code) { return std::max(code - 1, CHART_FIRST_CODE); }
int nextCode(int code) { return std::min(code + 1, CHART_LAST_CODE); }
// Up and Down keep the column and stay inside the chart.
int codeAbove(int code) { return code - CHART_ROW_CELLS >= CHART_FIRST_CODE ? code - CHART_ROW_CELLS : code; }
int codeBelow(int code) { return code + CHART_ROW_CELLS <= CHART_LAST_CODE ? code + CHART_ROW_CELLS : code; }

struct PickerMove {
  int key;
  int (*move)(int code);
};

constexpr PickerMove PICKER_MOVES[] = {
    {KEY_HOME, firstCode}, {KEY_END, lastCode}, {KEY_LEFT, previousCode},
    {KEY_RIGHT, nextCode}, {KEY_UP, codeAbove}, {KEY_DOWN, codeBelow},
};

const PickerMove* findMove(int key) {
  for (const PickerMove& move : PICKER_MOVES) {
    if (move.key == key) return &move;
  }
  return nullptr;
}

void drawChartCell(int code, std::uint8_t attribute) {
  printAt(chartRow(code), chartColumn(code), attribute, "%c", code);
}

// Said once per run, where a source's picker names its character, when a key asks a layout file
// for what only a source holds.
constexpr const char* CODE_PAGE_850_ONLY = "A .KBD holds code page 850 only; a .layout holds any character.";
bool codePageNoticeShown = false;

void sayCodePage850Only() {
  if (codePageNoticeShown) return;
  codePageNoticeShown = true;
  writeNameLine(CODE_PAGE_850_ONLY);
}

// The next key as readKey gives it; a character beyond code page 850 (which has no key code),
// F3 (find by name) and F4 (dead keys) bring the notice.
int readPickerKey() {
  for (;;) {
    KeyStroke key;
    if (!readAnyKeyStroke(key)) return keyCodeOf(key);
    if (!hasPcRecord(key)) {
      if (key.character != 0) sayCodePage850Only();
      continue;
    }
    const int code = keyCodeOf(key);
    if (code == KEY_F3 || code == KEY_F4) sayCodePage850Only();
    return code;
  }
}

}  // namespace

void resetCodePageNotice() { codePageNoticeShown = false; }

int moveChartSelection(int key, int code) {
  const PickerMove* move = findMove(key);
  return move != nullptr ? move->move(code) : 0;
}

std::uint8_t pickCharacter(std::uint8_t current) {
  int selection = std::max<int>(current, CHART_FIRST_CODE);
  for (;;) {
    writeSelectedChar(static_cast<std::uint8_t>(selection), ATTR_EDITOR_SELECTED_CHAR);
    moveCursor(chartRow(selection), chartColumn(selection));
    drawChartCell(selection, ATTR_EDITOR_CHART_PICK);
    const int key = readPickerKey();
    drawChartCell(selection, ATTR_EDITOR_CHART);

    if (key == KEY_ENTER) return static_cast<std::uint8_t>(selection);
    if (key == KEY_ESC) return current;
    if (key == KEY_DEL) return 0;
    if (const PickerMove* move = findMove(key)) {
      selection = move->move(selection);
    } else if (key >= CHART_FIRST_CODE && key <= CHART_LAST_CODE) {
      selection = key;  // a typed character selects itself
    }
  }
}
