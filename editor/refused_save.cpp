/*
 * Draws a box over the keyboard picture and asks what to do after a refused save, then, if wanted,
 * for another file name. The name is typed in a row of the box that the first question leaves
 * blank; askNewFileName draws no frame, so it needs that box still on screen. The name is held in
 * UTF-8 and converted to code page 850 for display only. Saving, and removing the box afterwards,
 * are left to the caller.
 */
#include "editor/refused_save.h"

#include <cstddef>
#include <string_view>

#include "console/console_io.h"
#include "editor/attributes.h"
#include "editor/buttons.h"
#include "layout/layout_file.h"
#include "text/cp850.h"
#include "text/cp850_text.h"

namespace {

// The box over the picture: the refusal's two lines, what became of the changes, a row for the
// new name, the buttons.
constexpr std::uint16_t BOX_TOP = 9;
constexpr std::uint16_t BOX_LEFT = 2;
constexpr std::uint16_t TEXT_COLUMN = BOX_LEFT + 2;
constexpr std::size_t TEXT_WIDTH = 72;
constexpr std::uint16_t MESSAGE_ROW = 10;
constexpr std::size_t MESSAGE_LINES = 2;
constexpr std::uint16_t KEPT_ROW = 12;
constexpr std::uint16_t NAME_ROW = 13;
constexpr std::uint16_t BUTTON_ROW = 14;
constexpr const char* NAME_PROMPT = "New name: ";
// Must equal the length of NAME_PROMPT, since the name is written straight after it.
constexpr std::size_t NAME_PROMPT_WIDTH = 10;

constexpr Cp850Text BOX_TOP_LINE = u8"┌──────────────────────────────────────────────────────────────────────────┐";
constexpr Cp850Text BOX_SIDES = u8"│                                                                          │";
constexpr Cp850Text BOX_BOTTOM = u8"└──────────────────────────────────────────────────────────────────────────┘";
// Rows 10 to 14, from MESSAGE_ROW to BUTTON_ROW; the bottom line then falls on row 15.
constexpr std::uint16_t BOX_INSIDE_ROWS = 5;

constexpr PromptButton BUTTONS[] = {
    {" Retry ", BUTTON_ROW, 18}, {" Save as ", BUTTON_ROW, 34}, {" Cancel ", BUTTON_ROW, 52}};
// In the order of BUTTONS: the index of the button taken picks the answer.
constexpr RefusalAnswer ANSWERS[] = {RefusalAnswer::Retry, RefusalAnswer::SaveAs, RefusalAnswer::Cancel};

// UTF-8 text in the box's text column, cut or padded to its width.
void writeBoxText(std::string_view utf8, std::uint16_t row, std::uint8_t attribute) {
  // The padding also wipes what the row held before, so writing an empty text clears it.
  std::string line = utf8ToCp850(utf8, TEXT_WIDTH);
  line.resize(TEXT_WIDTH, ' ');
  writeAt(line.c_str(), row, TEXT_COLUMN, attribute);
}

void drawBox() {
  writeAt(BOX_TOP_LINE.text(), BOX_TOP, BOX_LEFT, ATTR_EDITOR_PROMPT);
  for (std::uint16_t row = 1; row <= BOX_INSIDE_ROWS; ++row) {
    writeAt(BOX_SIDES.text(), BOX_TOP + row, BOX_LEFT, ATTR_EDITOR_PROMPT);
  }
  writeAt(BOX_BOTTOM.text(), BOX_TOP + BOX_INSIDE_ROWS + 1, BOX_LEFT, ATTR_EDITOR_PROMPT);
}

// The last character of UTF-8 text taken off.
void eraseLastCharacter(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  // The loop has dropped the continuation bytes (10xxxxxx); this takes the lead byte. For é, C3
  // A9, A9 goes first and then C3.
  if (!text.empty()) text.pop_back();
}

// The character a key types, or 0.
char32_t typedCharacter(const KeyStroke& key) {
  // The Unicode character wins over the byte. Bytes 0x00 and 0xE0 introduce extended keys, so they
  // type nothing by themselves; Ó, which is 0xE0 in code page 850, can come only through
  // key.character.
  const char32_t c = key.character != 0                             ? key.character
                     : key.charByte != 0x00 && key.charByte != 0xE0 ? cp850ToUnicode(key.charByte)
                                                                    : 0;
  return c >= U' ' && c != 0x7F ? c : 0;
}

}  // namespace

RefusalAnswer askAfterRefusedSave(const std::string& refusal) {
  drawBox();
  std::string_view rest = refusal;
  for (std::size_t line = 0; line < MESSAGE_LINES; ++line) {
    // Without a line break, end is npos: substr takes the whole rest and the next line is written
    // blank. Text after the second line is not shown.
    const std::size_t end = rest.find('\n');
    writeBoxText(rest.substr(0, end), static_cast<std::uint16_t>(MESSAGE_ROW + line), ATTR_EDITOR_PROMPT);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  writeBoxText("Your changes are kept. Try again, save under another name, or go back.", KEPT_ROW, ATTR_EDITOR_PROMPT);
  for (const PromptButton& button : BUTTONS) writeAt(button.text, button.row, button.column, ATTR_EDITOR_PROMPT);
  return ANSWERS[chooseButton(BUTTONS, ATTR_EDITOR_PROMPT, ATTR_EDITOR_BUTTON)];
}

std::string askNewFileName(const std::string& name) {
  std::string typed = name;
  for (;;) {
    // The end of a long name stays in view.
    const std::string shown = utf8ToCp850(typed, LAYOUT_FILE_NAME_SIZE);
    // One column is kept for the cursor: 72 - 10 - 1 = 61. A name of 70 characters shows its last
    // 61, with the cursor on column 75, the last of the text column.
    const std::size_t room = TEXT_WIDTH - NAME_PROMPT_WIDTH - 1;
    const std::string tail = shown.size() > room ? shown.substr(shown.size() - room) : shown;
    // Writes the full row, so a name that has become shorter leaves no old characters behind.
    writeBoxText(NAME_PROMPT, NAME_ROW, ATTR_EDITOR_PROMPT);
    writeAt(tail.c_str(), NAME_ROW, TEXT_COLUMN + NAME_PROMPT_WIDTH, ATTR_EDITOR_BUTTON);
    moveCursor(NAME_ROW, static_cast<std::uint16_t>(TEXT_COLUMN + NAME_PROMPT_WIDTH + tail.size()));
    KeyStroke key;
    // A failed read counts as Esc, which also keeps the loop from spinning when no input can come.
    if (!readAnyKeyStroke(key) || key.charByte == CONSOLE_KEY_ESC) {
      writeBoxText("", NAME_ROW, ATTR_EDITOR_PROMPT);
      return {};
    }
    // Enter on an empty name is ignored, so an empty result always means that the user gave up.
    if (key.charByte == CONSOLE_KEY_ENTER && !typed.empty()) return typed;
    if (key.charByte == CONSOLE_KEY_BACKSPACE) {
      eraseLastCharacter(typed);
    } else if (const char32_t c = typedCharacter(key); c != 0) {
      const std::string more = encodeUtf8(c);
      // Counts bytes, not characters, and stays below LAYOUT_FILE_NAME_SIZE, which leaves room for
      // a terminating zero. A character that does not fit is dropped whole, never cut within its
      // UTF-8 bytes.
      if (typed.size() + more.size() < LAYOUT_FILE_NAME_SIZE) typed += more;
    }
  }
}
