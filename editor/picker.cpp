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
    {CONSOLE_KEY_HOME, firstCode}, {CONSOLE_KEY_END, lastCode}, {CONSOLE_KEY_LEFT, previousCode},
    {CONSOLE_KEY_RIGHT, nextCode}, {CONSOLE_KEY_UP, codeAbove}, {CONSOLE_KEY_DOWN, codeBelow},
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

void sayCodePage850Only(EditorState& editor) {
  if (editor.codePageNoticeShown) return;
  editor.codePageNoticeShown = true;
  writeNameLine(editor.picture, CODE_PAGE_850_ONLY);
}

// The next key as readKey gives it; a character beyond code page 850 (which has no key code),
// F3 (find by name) and F4 (dead keys) bring the notice.
int readPickerKey(EditorState& editor) {
  for (;;) {
    KeyStroke key;
    if (!readAnyKeyStroke(key)) return keyCodeOf(key);
    if (!hasPcRecord(key)) {
      if (key.character != 0) sayCodePage850Only(editor);
      continue;
    }
    const int code = keyCodeOf(key);
    if (code == CONSOLE_KEY_F3 || code == CONSOLE_KEY_F4) sayCodePage850Only(editor);
    return code;
  }
}

}  // namespace

int moveChartSelection(int key, int code) {
  const PickerMove* move = findMove(key);
  return move != nullptr ? move->move(code) : 0;
}

std::uint8_t pickCharacter(EditorState& editor, std::uint8_t current) {
  int selection = std::max<int>(current, CHART_FIRST_CODE);
  for (;;) {
    writeSelectedChar(static_cast<std::uint8_t>(selection), ATTR_EDITOR_SELECTED_CHAR);
    moveCursor(chartRow(selection), chartColumn(selection));
    drawChartCell(selection, ATTR_EDITOR_CHART_PICK);
    const int key = readPickerKey(editor);
    drawChartCell(selection, ATTR_EDITOR_CHART);

    if (key == CONSOLE_KEY_ENTER) return static_cast<std::uint8_t>(selection);
    if (key == CONSOLE_KEY_ESC) return current;
    if (key == CONSOLE_KEY_DEL) return 0;
    if (const PickerMove* move = findMove(key)) {
      selection = move->move(selection);
    } else if (key >= CHART_FIRST_CODE && key <= CHART_LAST_CODE) {
      selection = key;  // a typed character selects itself
    }
  }
}
