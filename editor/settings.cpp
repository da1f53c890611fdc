/*
 * Shows the SwitchKey and AltUpper settings of the working header in the right-hand panel, and
 * runs the dialog that changes the SwitchKey. The dialog goes from prompt to reading to
 * confirmation, and its successive texts overwrite each other inside one frame. The header is
 * changed only after Yes; any other answer starts again at the prompt. Once it is changed, the
 * panel is redrawn from the header and the keyboard picture is drawn over the dialog.
 */
#include "editor/settings.h"

#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "console/console_io.h"
#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/buttons.h"
#include "layout/layout_record.h"
#include "text/cp850_text.h"

namespace {

// The shifts as the dialog spells them: Ctrl written out as Control.
std::string dialogShiftsText(std::uint8_t shifts) {
  std::string text = switchShiftsText(shifts);
  // Replaces the four letters and leaves the plus sign: "Ctrl+" becomes "Control+".
  if (text.starts_with("Ctrl+")) text.replace(0, 4, "Control");
  return text;
}

// Right-hand panel places.
constexpr std::uint16_t SWITCH_SHIFTS_ROW = 3;
constexpr std::uint16_t SWITCH_SHIFTS_COLUMN = 64;
constexpr std::uint16_t SWITCH_KEY_ROW = 4;
constexpr std::uint16_t PANEL_FIELD_COLUMN = 65;
constexpr std::uint16_t ALTUPPER_ROW = 7;
constexpr auto PANEL_FIELD_BLANKS = blanks<14>();

// The dialog box.
constexpr std::uint16_t DIALOG_TOP_ROW = 9;
constexpr std::uint16_t DIALOG_COLUMN = 18;
constexpr std::uint16_t DIALOG_TEXT_ROW = 10;
constexpr std::uint16_t DIALOG_TEXT_COLUMN = 19;
constexpr std::uint16_t CONFIRM_KEY_ROW = 12;
constexpr std::uint16_t CONFIRM_KEY_COLUMN = 28;

constexpr Cp850Text PROMPT_LINE_0 = u8"┌─────────────────────────────────────┐";
constexpr Cp850Text PROMPT_LINE_1 = u8"│   Press the key combination that    │";
constexpr Cp850Text PROMPT_LINE_2 = u8"│    you want to use as SwitchKey     │";
constexpr Cp850Text PROMPT_LINE_3 = u8"│                                     │";
constexpr Cp850Text PROMPT_LINE_4 = u8"│  Valid combinations are: F1...F12   │";
constexpr Cp850Text PROMPT_LINE_5 = u8"│       with Ctrl, Shift, Alt.        │";
constexpr Cp850Text PROMPT_LINE_6 = u8"└─────────────────────────────────────┘";
constexpr const char* PROMPT_LINES[] = {
    PROMPT_LINE_0.text(), PROMPT_LINE_1.text(), PROMPT_LINE_2.text(), PROMPT_LINE_3.text(),
    PROMPT_LINE_4.text(), PROMPT_LINE_5.text(), PROMPT_LINE_6.text(),
};

// Every text written inside the dialog's frame is 37 characters wide.
constexpr std::size_t DIALOG_TEXT_WIDTH = 37;
constexpr auto DIALOG_BLANKS = blanks<DIALOG_TEXT_WIDTH>();

struct DialogLine {
  const char* text;
  std::uint8_t attribute;
};
// Five lines from row 10 to 14 fill the whole inside of the frame, so nothing of the prompt shows
// through.
constexpr DialogLine REFUSAL_LINES[] = {
    {"       This key combination is       ", ATTR_EDITOR_DIALOG},
    {"                 NOT                 ", ATTR_EDITOR_DIALOG},
    {"        allowed as SwitchKey!        ", ATTR_EDITOR_DIALOG},
    {DIALOG_BLANKS.data(), ATTR_EDITOR_DIALOG},
    {"   Press another key combination.    ", ATTR_EDITOR_DIALOG_NOTE},
};
// Rows 10 to 12; the two lines of QUESTION_LINES take 13 and 14, and together they cover the
// inside of the frame. The last blank line is where the combination is printed.
constexpr DialogLine CONFIRM_LINES[] = {
    {"        Your SwitchKey will be       ", ATTR_EDITOR_DIALOG},
    {DIALOG_BLANKS.data(), ATTR_EDITOR_DIALOG},
    {DIALOG_BLANKS.data(), ATTR_EDITOR_DIALOG},
};
constexpr DialogLine QUESTION_LINES[] = {
    {"            Are you sure?            ", ATTR_EDITOR_DIALOG},
    {"             Yes      No             ", ATTR_EDITOR_DIALOG},
};
constexpr std::uint16_t QUESTION_ROW = 13;
// The buttons lie exactly on the words of the last question line: "Yes" stands 13 characters into
// the text, on column 19 + 13 = 32, and its button starts one blank earlier, on 31. Moving one
// means moving the other.
constexpr PromptButton YES_NO_BUTTONS[] = {{" Yes ", 14, 31}, {" No ", 14, 40}};
// Index into YES_NO_BUTTONS, as chooseButton returns it.
constexpr std::size_t BUTTON_YES = 0;

constexpr bool allOfDialogWidth(std::span<const DialogLine> lines) {
  for (const DialogLine& line : lines) {
    if (std::string_view(line.text).size() != DIALOG_TEXT_WIDTH) return false;
  }
  return true;
}
// Checked while compiling: a shorter line would leave remains of the text it replaces, a longer
// one would overwrite the frame.
static_assert(allOfDialogWidth(REFUSAL_LINES) && allOfDialogWidth(CONFIRM_LINES) && allOfDialogWidth(QUESTION_LINES));

void writeDialogLines(std::span<const DialogLine> lines, std::uint16_t firstRow) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    writeAt(lines[i].text, static_cast<std::uint16_t>(firstRow + i), DIALOG_TEXT_COLUMN, lines[i].attribute);
  }
}

void drawPromptBox() {
  for (std::size_t i = 0; i < std::size(PROMPT_LINES); ++i) {
    writeAt(PROMPT_LINES[i], static_cast<std::uint16_t>(DIALOG_TOP_ROW + i), DIALOG_COLUMN, ATTR_EDITOR_DIALOG);
  }
}

// A combination the user entered that names a SwitchKey.
struct SwitchKeyChoice {
  std::uint8_t shifts;
  const FunctionKeyEntry* key;
};

// Reads combinations until one is allowed, showing the refusal for each one that is not.
SwitchKeyChoice readSwitchKeyCombination() {
  for (;;) {
    KeyStroke key;
    readKeyStroke(key);
    // The shifts come from the keyboard state and the key from its scan code, folded first so that
    // the lookup can find the function key.
    const SwitchKeyChoice choice{switchShiftsOfState(key.shiftState),
                                 findFunctionKeyByCode(foldFunctionKeyCode(key.scan))};
    // A function key alone is refused too: at least one shift must be held. Whoever gets a choice
    // from here can rely on a key that is not null.
    if (choice.key != nullptr && choice.shifts != 0) return choice;
    // Stays on screen while the next combination is awaited.
    writeDialogLines(REFUSAL_LINES, DIALOG_TEXT_ROW);
  }
}

void showConfirmation(const SwitchKeyChoice& choice) {
  // The order matters: these lines blank row 12, and the combination is then printed on it;
  // written later, they would erase it.
  writeDialogLines(CONFIRM_LINES, DIALOG_TEXT_ROW);
  printAt(CONFIRM_KEY_ROW, CONFIRM_KEY_COLUMN, ATTR_EDITOR_DIALOG_NOTE, "%s%s", dialogShiftsText(choice.shifts).c_str(),
          choice.key->name);
  writeDialogLines(QUESTION_LINES, QUESTION_ROW);
}

}  // namespace

void drawSwitchKeyPanel(const EditorState& editor) {
  const LayoutHeader& workHeader = editor.layout.workHeader;
  // Blanks go first because the new text may be shorter than the one it replaces.
  writeAt(PANEL_FIELD_BLANKS.data(), SWITCH_SHIFTS_ROW, PANEL_FIELD_COLUMN, ATTR_EDITOR_SETTING);
  printAt(SWITCH_SHIFTS_ROW, SWITCH_SHIFTS_COLUMN, ATTR_EDITOR_SETTING, "%s",
          switchShiftsText(workHeader.switchKeyShifts).c_str());
  writeAt(PANEL_FIELD_BLANKS.data(), SWITCH_KEY_ROW, PANEL_FIELD_COLUMN, ATTR_EDITOR_SETTING);
  // A scan code that belongs to no function key leaves the field blank.
  if (const FunctionKeyEntry* key = findFunctionKeyByScan(workHeader.switchKeyScan)) {
    writeAt(key->name, SWITCH_KEY_ROW, PANEL_FIELD_COLUMN, ATTR_EDITOR_SETTING);
  }
}

void drawAltUpperPanel(EditorState& editor) {
  const std::string_view name = altUpperName(editor.layout.workHeader.altUpperMode);
  const int length = static_cast<int>(name.size());
  // The name is a string_view, which need not end in a zero, so its length is passed as the
  // precision. The width pads it with blanks, and a shorter name covers a longer one.
  printAt(ALTUPPER_ROW, PANEL_FIELD_COLUMN, ATTR_EDITOR_SETTING, "%-*.*s", ALTUPPER_NAME_WIDTH, length, name.data());
  char* label = editor.picture.altUpperLabel;
  // The picture carries the mode's name in its own label. It is only stored here and appears when
  // the picture is next drawn; snprintf cuts it to the label's size.
  std::snprintf(label, KEYTYPE_LABEL_SIZE, "<- %-*.*s", ALTUPPER_NAME_WIDTH, length, name.data());
}

void editSwitchKey(EditorState& editor) {
  LayoutHeader& workHeader = editor.layout.workHeader;
  for (;;) {
    // Drawn again on every round, since the confirmation has overwritten the prompt.
    drawPromptBox();
    const SwitchKeyChoice choice = readSwitchKeyCombination();
    showConfirmation(choice);
    if (chooseButton(YES_NO_BUTTONS, ATTR_EDITOR_DIALOG, ATTR_EDITOR_BUTTON) == BUTTON_YES) {
      // Shifts and scan code are stored together, so the header never pairs a new key with old
      // shifts.
      workHeader.switchKeyShifts = choice.shifts;
      workHeader.switchKeyScan = choice.key->scanCode;
      break;
    }
  }
  drawSwitchKeyPanel(editor);
  // The dialog stood over the picture, which has to be drawn again in full.
  drawKeyboardPicture(editor.picture, ATTR_EDITOR_PICTURE_LINES, ATTR_EDITOR_KEY);
}
