#include "editor/editor.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>
#include <string>

#include "console/console_io.h"
#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/buttons.h"
#include "editor/edited_layout.h"
#include "editor/key_loop.h"
#include "editor/picker.h"
#include "editor/refused_save.h"
#include "editor/settings.h"
#include "layout/command_failure.h"
#include "layout/layout_file.h"
#include "layout/layout_input.h"
#include "layout/layout_source.h"
#include "layout/resident_binding.h"
#include "layout/unicode_layout.h"
#include "layout/unicode_resident.h"
#include "resident/typewarp_resident.h"
#include "text/cp850.h"
#include "text/cp850_text.h"

namespace {

// The editor is laid out on 25 rows; on a screen of 24 it leaves out the line below the picture
// (blank, or a source's name line, whose text then stands in the title bar).
constexpr std::uint16_t EDITOR_ROWS = 25;
constexpr std::uint16_t EDITOR_MIN_ROWS = 24;
constexpr std::uint16_t EDITOR_COLUMNS = 80;
constexpr std::uint16_t HELP_LINE_ROW = 23;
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
constexpr const char* HELP_LINES[] = {
    HELP_LINE_1.text(),
    " Space: TOGGLE CapsLock    F1: SwitchKey    F2: AltUpper    TAB: Select KeyType",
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

bool screenHasRowToSpare() {
  Console& console = currentConsole();
  if (!console.available()) return true;
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
  console.getSize(rows, columns);
  return rows >= EDITOR_ROWS;
}

// The layout file's name in code page 850, its last character in the last column; a name wider
// than the screen shows its last 80 characters. Returns the columns it takes.
std::uint16_t drawFileName(const EditorState& editor) {
  std::string name = utf8ToCp850(editor.layout.layoutFileName, LAYOUT_FILE_NAME_SIZE);
  if (name.size() > EDITOR_COLUMNS) name.erase(0, name.size() - EDITOR_COLUMNS);
  const auto width = static_cast<std::uint16_t>(name.size());
  writeAt(name.c_str(), 0, EDITOR_COLUMNS - width, ATTR_EDITOR_TITLE);
  return width;
}

// Without a row below the picture, the selected character's name takes the title bar up to the
// file name.
void placeCellName(KeyboardPicture& picture, std::uint16_t fileNameWidth) {
  picture.movedNameField.reset();
  if (screenHasRowToSpare()) return;
  picture.movedNameField =
      NameField{0, 0, static_cast<std::uint16_t>(EDITOR_COLUMNS - fileNameWidth), ATTR_EDITOR_TITLE};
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

// The editor needs a console of at least 80 x 24; without one it ends before the file is read.
void requireEditorConsole() {
  Console& console = currentConsole();
  if (!console.available()) throw CommandFailure{"The Layout Editor needs a terminal, and there is none.\n"};
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
  console.getSize(rows, columns);
  if (columns >= EDITOR_COLUMNS && rows >= EDITOR_MIN_ROWS) return;
  char message[128];
  std::snprintf(message, sizeof message,
                "The Layout Editor needs a terminal of at least %u x %u; this one is %u x %u.\n", EDITOR_COLUMNS,
                EDITOR_MIN_ROWS, columns, rows);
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

// Reads the source named by layoutFileName for editing; its header goes into workHeader, where
// the SwitchKey and AltUpper panels change it. A source with an error is refused with the line.
void loadSourceForEditing(EditorState& editor) {
  LayoutSession& layout = editor.layout;
  editor.sourceText = loadSourceForEdit(layout, SOURCE_FILE_MAX);
  SourceError error;
  if (!readLayoutSource(editor.sourceText, editor.sourceLoaded, error)) {
    throw CommandFailure{sourceErrorText(layout.layoutFileName, error) + "\n"};
  }
  editor.sourceEdited = editor.sourceLoaded;
  kbdFromUnicode(editor.sourceEdited, layout.workHeader, layout.loadedKeyTable);
  layout.workKeyTable = layout.loadedKeyTable;
  editor.editingSource = true;
  editor.picture.pictureLayout = &editor.sourceEdited;
}

// The source written again: the header as the panels left it, the lines that changed anew.
bool saveSource(EditorState& editor, SaveTarget target, std::string& refusal) {
  UnicodeLayout& edited = editor.sourceEdited;
  const LayoutHeader& workHeader = editor.layout.workHeader;
  edited.altUpperMode = workHeader.altUpperMode;
  edited.switchKeyShifts = workHeader.switchKeyShifts;
  edited.switchKeyScan = workHeader.switchKeyScan;
  const std::string text = rewriteLayoutSource(editor.sourceText, editor.sourceLoaded, edited);
  return trySaveSourceText(editor.layout, text, refusal, target);
}

bool saveEdits(EditorState& editor, SaveTarget target, std::string& refusal) {
  return editor.editingSource ? saveSource(editor, target, refusal) : trySaveLayout(editor.layout, refusal, target);
}

// Saves the edits; after a refusal the user tries again, saves under another name (a new file),
// or goes back to editing (false) with the file's name as it was.
bool saveOrGoBack(EditorState& editor) {
  LayoutSession& layout = editor.layout;
  const std::string loadedName = layout.layoutFileName;
  SaveTarget target = SaveTarget::LOADED_FILE;
  std::string refusal;
  while (!saveEdits(editor, target, refusal)) {
    const RefusalAnswer answer = askAfterRefusedSave(refusal);
    if (answer == RefusalAnswer::Cancel) {
      setLayoutFileName(layout, loadedName.c_str());
      return false;
    }
    if (answer == RefusalAnswer::SaveAs) {
      const std::string name = askNewFileName(layout.layoutFileName);
      if (!name.empty()) {
        setLayoutFileName(layout, name.c_str());
        target = SaveTarget::NEW_FILE;
      }
    }
  }
  return true;
}

// Whether anything differs from the layout as loaded.
bool editsMade(const EditorState& editor) {
  const LayoutSession& layout = editor.layout;
  if (std::memcmp(&layout.workHeader, &editor.loadedHeader, sizeof editor.loadedHeader) != 0) return true;
  if (editor.editingSource) return unicodeLayoutBytes(editor.sourceEdited) != unicodeLayoutBytes(editor.sourceLoaded);
  return std::memcmp(&layout.workKeyTable, &layout.loadedKeyTable, sizeof layout.loadedKeyTable) != 0;
}

// Editing passes until the save prompt is answered with No, or with Yes and the save is done;
// Esc with no edit made ends them without the question.
// true when saved.
bool runEditingPasses(EditorState& editor) {
  for (;;) {
    clearScreen();
    moveCursor(0, 0);
    editor.selectedPosition = 0;
    editor.picture.selectedKeyType = KEYTYPE_LOWER;
    paintEditorScreen(editor);
    runKeyLoop(editor);
    if (!editsMade(editor)) return false;
    const SaveAnswer answer = askSaveChanges();
    if (answer == SaveAnswer::No) return false;
    if (answer == SaveAnswer::Yes && saveOrGoBack(editor)) return true;
  }
}

// Whether the resident library's active layout is the file as it was loaded.
bool fileIsTheLoadedLayout(const EditorState& editor) {
  if ((F3(0) & STATUS_LOADED) == 0) return false;
  if (std::memcmp(sharedHeader, &editor.loadedHeader, sizeof editor.loadedHeader) != 0 ||
      std::memcmp(sharedTable, &editor.layout.loadedKeyTable, sizeof(KeyTable)) != 0) {
    return false;
  }
  UnicodeLayout stored;
  if (!editor.editingSource || !storedUnicodeLayout(stored)) return true;
  return unicodeLayoutBytes(stored) == unicodeLayoutBytes(editor.sourceLoaded);
}

// The saved layout made the active one, as loading the file does; false when the library refused.
bool reloadSavedLayout(const EditorState& editor) {
  LayoutHeader header = editor.layout.workHeader;
  KeyTable table = editor.layout.workKeyTable;
  if (editor.editingSource) kbdFromUnicode(editor.sourceEdited, header, table);
  std::memcpy(sharedHeader, &header, sizeof header);
  std::memcpy(sharedTable, &table, sizeof table);
  if (editor.editingSource && !offerUnicodeLayout(editor.sourceEdited)) return false;
  return F1(0) == 0;
}

// After a save, one line: what was written and, when the file was the loaded layout, that it was
// loaded again (or how to load it).
void reportSave(const EditorState& editor, bool savedToLoadedFile, bool wasLoaded) {
  const char* layoutFileName = editor.layout.layoutFileName;
  if (!savedToLoadedFile || !wasLoaded) {
    std::printf("Saved the layout to %s.\n", layoutFileName);
  } else if (reloadSavedLayout(editor)) {
    std::printf("Saved the layout to %s; it is the loaded layout and was loaded again.\n", layoutFileName);
  } else {
    std::printf("Saved the layout to %s; it is the loaded layout: load it again with typewarp %s\n", layoutFileName,
                layoutFileName);
  }
}

}  // namespace

void paintEditorScreen(EditorState& editor) {
  writeAt(TITLE_BAR.data(), 0, 0, ATTR_EDITOR_TITLE);
  writeAt(TITLE, 0, 0, ATTR_EDITOR_TITLE);
  placeCellName(editor.picture, drawFileName(editor));
  drawCharacterChart();
  drawFrameLines();
  writeTexts(FRAME_TEXTS);
  drawSwitchKeyPanel(editor);
  drawAltUpperPanel(editor);
  drawKeyboardPicture(editor.picture, ATTR_EDITOR_PICTURE_LINES, ATTR_EDITOR_KEY);
  drawHelpLines();
}

std::uint16_t helpLineRow() { return screenHasRowToSpare() ? HELP_LINE_ROW : HELP_LINE_ROW - 1; }

void drawHelpLines() {
  const std::uint16_t row = helpLineRow();
  for (std::uint16_t line = 0; line < std::size(HELP_LINES); ++line) {
    writeAt(HELP_LINES[line], row + line, 0, ATTR_EDITOR_TITLE);
  }
}

SaveAnswer askSaveChanges() {
  writeTexts(SAVE_BOX);
  return SAVE_ANSWERS[chooseButton(SAVE_BUTTONS, ATTR_EDITOR_PROMPT, ATTR_EDITOR_BUTTON)];
}

void editLayoutFile(const char* fileName) {
  EditorState editor;
  editLayoutFile(fileName, editor);
}

void editLayoutFile(const char* fileName, EditorState& editor) {
  static_cast<EditorRun&>(editor) = EditorRun{};
  LayoutSession& layout = editor.layout;
  // The picture shows the source under edit for as long as the run lasts.
  struct PictureLayoutReset {
    KeyboardPicture& picture;
    ~PictureLayoutReset() { picture.pictureLayout = nullptr; }
  } pictureLayoutReset{editor.picture};
  if (fileName != nullptr) setLayoutFileName(layout, fileName);
  requireEditorConsole();
  // The file's content says what it is (layout_input.h); a missing file is told by the layout
  // file's load, which says how one is started.
  switch (layoutKindOfFile(layout.layoutFileName)) {
    case LayoutKind::SOURCE: loadSourceForEditing(editor); break;
    case LayoutKind::UTF16_TEXT: throw CommandFailure{utf16Refusal(layout.layoutFileName) + "\n"};
    case LayoutKind::LAYOUT_FILE:
      editor.picture.pictureLayout = nullptr;
      loadLayoutForEdit(layout);
      break;
  }
  editor.loadedHeader = layout.workHeader;
  const std::string loadedName = layout.layoutFileName;
  Console& console = currentConsole();
  console.beginFullScreen();
  const bool saved = runEditingPasses(editor);
  console.setCursor(helpLineRow() + 1, 0);
  console.endFullScreen();
  std::fputs("\n", stdout);
  if (saved) reportSave(editor, loadedName == layout.layoutFileName, fileIsTheLoadedLayout(editor));
}
