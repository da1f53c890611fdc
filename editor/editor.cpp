#include "editor/editor.h"

#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "console/console_io.h"
#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/buttons.h"
#include "editor/edited_layout.h"
#include "editor/key_loop.h"
#include "editor/picker.h"
#include "editor/settings.h"
#include "layout/command_failure.h"
#include "layout/layout_file.h"
#include "layout/layout_input.h"
#include "layout/layout_source.h"
#include "layout/unicode_layout.h"
#include "text/cp850.h"
#include "text/cp850_text.h"

namespace {

constexpr std::uint16_t EDITOR_ROWS = 25;
constexpr std::uint16_t EDITOR_COLUMNS = 80;
constexpr std::uint16_t EXIT_CURSOR_ROW = 24;
constexpr std::uint8_t CLEARING_CELL[2] = {' ', ATTR_EDITOR_CLEAR};

struct ScreenText {
  std::uint16_t row;
  std::uint16_t column;
  const char* text;
  std::uint8_t attribute;
};

void writeTexts(std::span<const ScreenText> texts) {
  for (const ScreenText& text : texts) writeAt(text.text, text.row, text.column, text.attribute);
}

// Title bar.
constexpr auto TITLE_BAR = blanks<EDITOR_COLUMNS>();
constexpr const char* TITLE = "Typewarp " TYPEWARP_VERSION " Layout Editor";

// Frame of the three areas on the chart's rows: the vertical lines, then the boxes' texts.
constexpr Cp850Text FRAME_LINE = u8"│";
constexpr std::uint16_t FRAME_COLUMNS[] = {0, 33, 62, 79};

constexpr Cp850Text KEY_BOX_TOP = u8"         ┌────┐             ";
constexpr Cp850Text KEY_BOX_SIDES = u8"         │    │             ";
constexpr Cp850Text KEY_BOX_BOTTOM = u8"         └────┘             ";
constexpr auto KEY_AREA_BLANKS = blanks<28>();
constexpr auto PANEL_BLANKS = blanks<16>();
constexpr Cp850Text PANEL_SEPARATOR = u8"├────────────────┤";
constexpr Cp850Text BOTTOM_LINE = u8"└────────────────────────────────┴────────────────────────────┴────────────────┘";

constexpr ScreenText FRAME_TEXTS[] = {
    {1, 34, " Selected key:              ", ATTR_EDITOR_FRAME},
    {2, 34, KEY_BOX_TOP.text(), ATTR_EDITOR_BODY},
    {3, 34, KEY_BOX_SIDES.text(), ATTR_EDITOR_BODY},
    {4, 34, KEY_BOX_SIDES.text(), ATTR_EDITOR_BODY},
    {5, 34, KEY_BOX_BOTTOM.text(), ATTR_EDITOR_BODY},
    {6, 34, KEY_AREA_BLANKS.data(), ATTR_EDITOR_BODY},
    {7, 34, " Selected char:             ", ATTR_EDITOR_BODY},
    {1, 63, " SwitchKey:     ", ATTR_EDITOR_FRAME},
    {2, 63, PANEL_BLANKS.data(), ATTR_EDITOR_BODY},
    {3, 63, PANEL_BLANKS.data(), ATTR_EDITOR_BODY},
    {4, 63, PANEL_BLANKS.data(), ATTR_EDITOR_BODY},
    {5, 62, PANEL_SEPARATOR.text(), ATTR_EDITOR_FRAME},
    {6, 63, " AltUpper:      ", ATTR_EDITOR_FRAME},
    {7, 63, PANEL_BLANKS.data(), ATTR_EDITOR_BODY},
    {8, 0, BOTTOM_LINE.text(), ATTR_EDITOR_FRAME},
};

constexpr Cp850Text HELP_LINE_1 = u8" ↑↓←→ Home/End: MOVE    Enter: EDIT    DEL: DELETE    INS: RESTORE    ESC: QUIT";
constexpr ScreenText HELP_TEXTS[] = {
    {23, 0, HELP_LINE_1.text(), ATTR_EDITOR_TITLE},
    {24, 0, " Space: TOGGLE CapsLock    F1: SwitchKey    F2: AltUpper    TAB: Select KeyType", ATTR_EDITOR_TITLE},
};

// The save prompt.
constexpr Cp850Text SAVE_BOX_TOP = u8"┌───────────────────────────────────┐";
constexpr Cp850Text SAVE_BOX_QUESTION = u8"│  Do you want to save the changes? │";
constexpr Cp850Text SAVE_BOX_EMPTY = u8"│                                   │";
constexpr Cp850Text SAVE_BOX_BUTTONS = u8"│         Yes    No    Cancel       │";
constexpr Cp850Text SAVE_BOX_BOTTOM = u8"└───────────────────────────────────┘";
constexpr ScreenText SAVE_BOX[] = {
    {10, 19, SAVE_BOX_TOP.text(), ATTR_EDITOR_PROMPT},    {11, 19, SAVE_BOX_QUESTION.text(), ATTR_EDITOR_PROMPT},
    {12, 19, SAVE_BOX_EMPTY.text(), ATTR_EDITOR_PROMPT},  {13, 19, SAVE_BOX_BUTTONS.text(), ATTR_EDITOR_PROMPT},
    {14, 19, SAVE_BOX_BOTTOM.text(), ATTR_EDITOR_PROMPT},
};
constexpr PromptButton SAVE_BUTTONS[] = {{" Yes ", 13, 28}, {" No ", 13, 35}, {" Cancel ", 13, 41}};
constexpr SaveAnswer SAVE_ANSWERS[] = {SaveAnswer::Yes, SaveAnswer::No, SaveAnswer::Cancel};

// The layout file's name in code page 850, its last character in the last column; a name wider
// than the screen shows its last 80 characters.
void drawFileName() {
  std::string name = utf8ToCp850(layoutFileName, LAYOUT_FILE_NAME_SIZE);
  if (name.size() > EDITOR_COLUMNS) name.erase(0, name.size() - EDITOR_COLUMNS);
  writeAt(name.c_str(), 0, static_cast<std::uint16_t>(EDITOR_COLUMNS - name.size()), ATTR_EDITOR_TITLE);
}

// Chart row r shows the codes 32r + 1 to 32r + 32 (the last row ends at 0xFF).
void drawCharacterChart() {
  for (std::uint16_t row = CHART_FIRST_ROW; row <= CHART_LAST_ROW; ++row) {
    char cells[CHART_ROW_CELLS + 1] = {};
    const int first = row * CHART_ROW_CELLS + 1;
    for (int i = 0; i < CHART_ROW_CELLS && first + i <= CHART_LAST_CODE; ++i) {
      cells[i] = static_cast<char>(first + i);
    }
    writeAt(cells, row, chartColumn(first), ATTR_EDITOR_CHART);
  }
}

void drawFrameLines() {
  for (std::uint16_t row = CHART_FIRST_ROW; row <= CHART_LAST_ROW; ++row) {
    for (std::uint16_t column : FRAME_COLUMNS) writeAt(FRAME_LINE.text(), row, column, ATTR_EDITOR_FRAME);
  }
}

// The editor needs a console of at least 80 x 25; without one it ends before the file is read.
void requireEditorConsole() {
  Console& console = currentConsole();
  if (!console.available()) throw CommandFailure{"The Layout Editor needs a terminal, and there is none.\n"};
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
  console.getSize(rows, columns);
  if (columns >= EDITOR_COLUMNS && rows >= EDITOR_ROWS) return;
  char message[128];
  std::snprintf(message, sizeof message,
                "The Layout Editor needs a terminal of at least %u x %u; this one is %u x %u.\n", EDITOR_COLUMNS,
                EDITOR_ROWS, columns, rows);
  throw CommandFailure{message};
}

void clearScreen() {
  Console& console = currentConsole();
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
  console.getSize(rows, columns);
  console.scrollUp(0, 0, static_cast<std::uint16_t>(rows - 1), static_cast<std::uint16_t>(columns - 1), rows,
                   CLEARING_CELL[0], CLEARING_CELL[1]);
}

// A layout source under edit: its text as read (written again with its comments), the layout as
// loaded and as edited.
std::string sourceText;
UnicodeLayout sourceLoaded;
UnicodeLayout sourceEdited;

// Reads the source named by layoutFileName for editing; its header goes into workHeader, where
// the SwitchKey and AltUpper panels change it. A source with an error is refused with the line.
void loadSourceForEditing() {
  sourceText = loadSourceForEdit(SOURCE_FILE_MAX);
  SourceError error;
  if (!readLayoutSource(sourceText, sourceLoaded, error)) {
    throw CommandFailure{std::string(layoutFileName) + ":" + std::to_string(error.line) + ": " + error.message + "\n"};
  }
  sourceEdited = sourceLoaded;
  kbdFromUnicode(sourceEdited, workHeader, loadedKeyTable);
  workKeyTable = loadedKeyTable;
  editedSource = &sourceEdited;
  loadedSource = &sourceLoaded;
  pictureLayout = &sourceEdited;
}

// The source written again: the header as the panels left it, the lines that changed anew.
void saveSource() {
  sourceEdited.altUpperMode = workHeader.altUpperMode;
  sourceEdited.switchKeyShifts = workHeader.switchKeyShifts;
  sourceEdited.switchKeyScan = workHeader.switchKeyScan;
  saveSourceText(rewriteLayoutSource(sourceText, sourceLoaded, sourceEdited));
}

// Editing passes until the save prompt is answered with Yes or No; Yes saves.
void runEditingPasses() {
  SaveAnswer answer;
  do {
    clearScreen();
    moveCursor(0, 0);
    selectedPosition = 0;
    selectedKeyType = KEYTYPE_LOWER;
    paintEditorScreen();
    runKeyLoop();
    answer = askSaveChanges();
  } while (answer == SaveAnswer::Cancel);
  if (answer != SaveAnswer::Yes) return;
  if (editedSource != nullptr) {
    saveSource();
  } else {
    saveLayout();
  }
}

}  // namespace

void paintEditorScreen() {
  writeAt(TITLE_BAR.data(), 0, 0, ATTR_EDITOR_TITLE);
  writeAt(TITLE, 0, 0, ATTR_EDITOR_TITLE);
  drawFileName();
  drawCharacterChart();
  drawFrameLines();
  writeTexts(FRAME_TEXTS);
  drawSwitchKeyPanel();
  drawAltUpperPanel();
  drawKeyboardPicture(ATTR_EDITOR_PICTURE_LINES, ATTR_EDITOR_KEY);
  drawHelpLines();
}

void drawHelpLines() { writeTexts(HELP_TEXTS); }

SaveAnswer askSaveChanges() {
  writeTexts(SAVE_BOX);
  return SAVE_ANSWERS[chooseButton(SAVE_BUTTONS, ATTR_EDITOR_PROMPT, ATTR_EDITOR_BUTTON)];
}

void editLayoutFile(const char* fileName) {
  if (fileName != nullptr) setLayoutFileName(fileName);
  requireEditorConsole();
  // The file's content says what it is (layout_input.h); a missing file is told by the layout
  // file's load, which says how one is started.
  switch (layoutKindOfFile(layoutFileName)) {
    case LayoutKind::SOURCE: loadSourceForEditing(); break;
    case LayoutKind::UTF16_TEXT: throw CommandFailure{utf16Refusal(layoutFileName) + "\n"};
    case LayoutKind::LAYOUT_FILE:
      editedSource = nullptr;
      loadedSource = nullptr;
      pictureLayout = nullptr;
      loadLayoutForEdit();
      break;
  }
  Console& console = currentConsole();
  console.beginFullScreen();
  runEditingPasses();
  console.setCursor(EXIT_CURSOR_ROW, 0);
  console.endFullScreen();
  std::fputs("\n", stdout);
}
