#include "editor/unicode_picker.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/char_names.h"
#include "console/console_io.h"
#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/editor.h"
#include "editor/picker.h"
#include "layout/layout_source.h"
#include "text/cp850.h"
#include "text/cp850_text.h"

namespace {

// The help lines while the picker runs (79 characters each, as the editor's own).
constexpr Cp850Text PICKER_HELP_1 = u8" ↑↓←→ Home/End: MOVE    Enter: TAKE    DEL: NONE    ESC: BACK                  ";
constexpr const char* PICKER_HELP_2 = " Type or paste: SELECT    F3: FIND by name or U+code    F4: DEAD KEY           ";
static_assert(PICKER_HELP_1.length == 79 && std::char_traits<char>::length(PICKER_HELP_2) == 79);

// The dialogs' box over the keyboard picture: a title row, a field row, a rule, the list.
constexpr std::uint16_t BOX_TOP = 9;
constexpr std::uint16_t BOX_LEFT = 2;
constexpr std::size_t BOX_INSIDE = 74;
constexpr std::uint16_t TITLE_ROW = 10;
constexpr std::uint16_t STATUS_ROW = 11;
constexpr std::uint16_t LIST_TOP = 13;
constexpr std::size_t LIST_ROWS = 8;
constexpr std::uint16_t TEXT_COLUMN = BOX_LEFT + 2;
constexpr std::size_t TEXT_WIDTH = BOX_INSIDE - 2;
constexpr std::size_t QUERY_MAX = 40;
constexpr std::size_t FIND_LIMIT = 1000;

constexpr Cp850Text BOX_TOP_LINE = u8"┌──────────────────────────────────────────────────────────────────────────┐";
constexpr Cp850Text BOX_SIDES = u8"│                                                                          │";
constexpr Cp850Text BOX_RULE = u8"├──────────────────────────────────────────────────────────────────────────┤";
constexpr Cp850Text BOX_BOTTOM = u8"└──────────────────────────────────────────────────────────────────────────┘";
static_assert(BOX_TOP_LINE.length == BOX_INSIDE + 2 && BOX_SIDES.length == BOX_INSIDE + 2);

void drawBox() {
  const char* lines[] = {BOX_TOP_LINE.text(), BOX_SIDES.text(), BOX_SIDES.text(), BOX_RULE.text()};
  for (std::uint16_t i = 0; i < 4; ++i) writeAt(lines[i], BOX_TOP + i, BOX_LEFT, ATTR_EDITOR_DIALOG);
  for (std::uint16_t i = 0; i < LIST_ROWS; ++i) writeAt(BOX_SIDES.text(), LIST_TOP + i, BOX_LEFT, ATTR_EDITOR_DIALOG);
  writeAt(BOX_BOTTOM.text(), LIST_TOP + LIST_ROWS, BOX_LEFT, ATTR_EDITOR_DIALOG);
}

// Text in the box's text column, cut or padded to its width.
void writeBoxText(const std::string& text, std::uint16_t row, std::uint8_t attribute) {
  std::string line = text.substr(0, TEXT_WIDTH);
  line.resize(TEXT_WIDTH, ' ');
  writeAt(line.c_str(), row, TEXT_COLUMN, attribute);
}

// A list of cells in the box, a window of LIST_ROWS lines from `first`: each cell's glyph, then
// its title; the highlighted one in the highlight.
void drawList(const std::vector<LayoutCell>& cells, std::size_t first, std::size_t highlighted) {
  for (std::size_t i = 0; i < LIST_ROWS; ++i) {
    const auto row = static_cast<std::uint16_t>(LIST_TOP + i);
    const std::size_t at = first + i;
    if (at >= cells.size()) {
      writeBoxText("", row, ATTR_EDITOR_DIALOG);
      continue;
    }
    const std::uint8_t attribute = at == highlighted ? ATTR_EDITOR_BUTTON : ATTR_EDITOR_DIALOG;
    writeBoxText("    " + cellTitle(cells[at]), row, attribute);
    const char32_t glyph = pictureCharacter(cells[at]);
    writeCharacterAt(glyph, row, TEXT_COLUMN + 1, cellAttribute(cells[at], attribute));
  }
}

// A list walked with Up, Down, PgUp, PgDn, Home and End; Enter takes, Esc leaves.
struct ListWalk {
  std::size_t highlighted = 0;
  std::size_t first = 0;
};

// Moves the walk by a key; false when the key is no move.
bool moveInList(ListWalk& walk, int key, std::size_t count) {
  if (count == 0) return false;
  const std::size_t last = count - 1;
  switch (key) {
    case CONSOLE_KEY_UP: walk.highlighted = walk.highlighted > 0 ? walk.highlighted - 1 : 0; break;
    case CONSOLE_KEY_DOWN: walk.highlighted = std::min(walk.highlighted + 1, last); break;
    case CONSOLE_KEY_PGUP: walk.highlighted = walk.highlighted > LIST_ROWS ? walk.highlighted - LIST_ROWS : 0; break;
    case CONSOLE_KEY_PGDN: walk.highlighted = std::min(walk.highlighted + LIST_ROWS, last); break;
    case CONSOLE_KEY_HOME: walk.highlighted = 0; break;
    case CONSOLE_KEY_END: walk.highlighted = last; break;
    default: return false;
  }
  if (walk.highlighted < walk.first) walk.first = walk.highlighted;
  if (walk.highlighted >= walk.first + LIST_ROWS) walk.first = walk.highlighted - LIST_ROWS + 1;
  return true;
}

// The next key, a character beyond code page 850 included; its key code (0 for such a character),
// with `character` filled in for a record that gives only its code page 850 byte.
int readUnicodeKey(KeyStroke& key) {
  readAnyKeyStroke(key);
  if (!hasPcRecord(key)) return 0;
  if (key.character == 0 && key.charByte != 0x00 && key.charByte != 0xE0) key.character = cp850ToUnicode(key.charByte);
  if (key.charByte == 0x00 || key.charByte == 0xE0) return key.scan << 8;
  return key.charByte;
}

// The character a key types, when it types one that can stand in a layout (no control).
char32_t typedCharacter(const KeyStroke& key) {
  return key.character > U' ' && (key.character < 0x7F || key.character >= 0xA0) ? key.character : 0;
}

std::string foundText(const std::string& query, std::size_t count) {
  if (query.empty()) return "Type a part of the name (cyrillic small ya), or U+ and the code (U+20AC).";
  if (count == 0) return "Nothing found.";
  return std::to_string(count) + (count == FIND_LIMIT ? " or more" : "") + " found.   Enter: TAKE    ESC: BACK";
}

// The picture comes back where a dialog covered it.
void closeDialog(const KeyboardPicture& picture) {
  drawKeyboardPicture(picture, ATTR_EDITOR_PICTURE_LINES, ATTR_EDITOR_KEY);
}

// The chart cell of a cell that the chart holds, else 0.
int chartCodeOf(LayoutCell cell) {
  const int code = cellCp850Byte(cell);
  return code >= CHART_FIRST_CODE && code <= CHART_LAST_CODE ? code : 0;
}

void drawChartCell(int code, std::uint8_t attribute) {
  printAt(chartRow(code), chartColumn(code), attribute, "%c", code);
}

void drawPickerHelp() {
  writeAt(PICKER_HELP_1.text(), helpLineRow(), 0, ATTR_EDITOR_TITLE);
  writeAt(PICKER_HELP_2, helpLineRow() + 1, 0, ATTR_EDITOR_TITLE);
}

}  // namespace

LayoutCell findCharacterByName(const KeyboardPicture& picture) {
  drawBox();
  // The names are read while the dialog opens, not on the first key typed.
  readCharacterNames();
  std::string query;
  std::vector<LayoutCell> found;
  ListWalk walk;
  for (;;) {
    writeBoxText("Name or U+code: ", TITLE_ROW, ATTR_EDITOR_DIALOG);
    writeAt(query.c_str(), TITLE_ROW, TEXT_COLUMN + 16, ATTR_EDITOR_DIALOG_NOTE);
    writeBoxText(foundText(query, found.size()), STATUS_ROW, ATTR_EDITOR_DIALOG);
    drawList(found, walk.first, walk.highlighted);
    moveCursor(TITLE_ROW, static_cast<std::uint16_t>(TEXT_COLUMN + 16 + query.size()));
    KeyStroke record;
    const int key = readUnicodeKey(record);
    if (key == CONSOLE_KEY_ESC) break;
    if (key == CONSOLE_KEY_ENTER && !found.empty()) {
      closeDialog(picture);
      return found[walk.highlighted];
    }
    if (moveInList(walk, key, found.size())) continue;
    const bool erase = key == CONSOLE_KEY_BACKSPACE && !query.empty();
    const bool add = record.character >= U' ' && record.character < 0x7F && query.size() < QUERY_MAX;
    if (!erase && !add) continue;
    if (erase) query.pop_back();
    if (add) query += static_cast<char>(record.character);
    found.clear();
    for (char32_t c : findCharacters(query, FIND_LIMIT)) found.push_back(c);
    walk = ListWalk{};
  }
  closeDialog(picture);
  return NO_CHARACTER;
}

LayoutCell chooseDeadKey(const KeyboardPicture& picture) {
  drawBox();
  const std::vector<LayoutCell> deadKeys = allDeadKeys();
  ListWalk walk;
  writeBoxText("Dead keys: the accent waits for the next key and goes onto its character.", TITLE_ROW,
               ATTR_EDITOR_DIALOG);
  writeBoxText("Enter: TAKE    ESC: BACK", STATUS_ROW, ATTR_EDITOR_DIALOG);
  for (;;) {
    drawList(deadKeys, walk.first, walk.highlighted);
    moveCursor(static_cast<std::uint16_t>(LIST_TOP + walk.highlighted - walk.first), TEXT_COLUMN + 1);
    KeyStroke record;
    const int key = readUnicodeKey(record);
    if (key == CONSOLE_KEY_ESC) break;
    if (key == CONSOLE_KEY_ENTER) {
      closeDialog(picture);
      return deadKeys[walk.highlighted];
    }
    moveInList(walk, key, deadKeys.size());
  }
  closeDialog(picture);
  return NO_CHARACTER;
}

LayoutCell pickUnicodeCharacter(EditorState& editor, LayoutCell current) {
  LayoutCell selection = current == NO_CHARACTER ? CHART_FIRST_CODE : current;
  drawPickerHelp();
  LayoutCell result = current;
  for (;;) {
    writeSelectedCell(editor.picture, selection, ATTR_EDITOR_SELECTED_CHAR);
    const int code = chartCodeOf(selection);
    if (code != 0) {
      moveCursor(chartRow(code), chartColumn(code));
      drawChartCell(code, ATTR_EDITOR_CHART_PICK);
    } else {
      moveCursor(SELECTED_CHAR_ROW, SELECTED_CHAR_COLUMN);
    }
    KeyStroke record;
    const int key = readUnicodeKey(record);
    if (code != 0) drawChartCell(code, ATTR_EDITOR_CHART);

    if (key == CONSOLE_KEY_ENTER) {
      result = selection;
      break;
    }
    if (key == CONSOLE_KEY_ESC) break;
    if (key == CONSOLE_KEY_DEL) {
      result = NO_CHARACTER;
      break;
    }
    LayoutCell chosen = NO_CHARACTER;
    if (key == CONSOLE_KEY_F3) {
      chosen = findCharacterByName(editor.picture);
    } else if (key == CONSOLE_KEY_F4) {
      chosen = chooseDeadKey(editor.picture);
    } else if (const int moved = moveChartSelection(key, code != 0 ? code : CHART_FIRST_CODE); moved != 0) {
      chosen = cp850ToUnicode(static_cast<std::uint8_t>(moved));
    } else if ((record.shiftState & (STATE_CTRL | STATE_ALT)) == 0) {
      chosen = typedCharacter(record);
    }
    if (chosen != NO_CHARACTER) selection = chosen;
  }
  drawHelpLines();
  return result;
}
