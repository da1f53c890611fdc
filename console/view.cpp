#include "console/view.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console_io.h"
#include "console/picture.h"
#include "terminal/charset.h"
#include "terminal/memory_console.h"
#include "text/cp850.h"

namespace {

constexpr std::uint16_t TEXT_COLUMNS = 80;
// Lines freed by scrolling: blanks, black on black.
constexpr std::uint8_t SCROLL_FILL[2] = {' ', ATTR_BLACK};

// The name as the locale's text: a Unicode layout's own, else the layout file's.
std::string layoutNameText(const LayoutView& view) {
  if (const UnicodeLayout* layout = view.picture.pictureLayout) return utf8ToCodesetText(layout->name, localeCodeset());
  const LayoutHeader& header = view.layout.workHeader;
  return cp850ToLocaleText(std::string_view(reinterpret_cast<const char*>(header.name), layoutNameLength(header)));
}

void printLayoutLines(const LayoutView& view) {
  const LayoutHeader& workHeader = view.layout.workHeader;
  std::printf("Layout   : %s\n", layoutNameText(view).c_str());
  if (const FunctionKeyEntry* key = findFunctionKeyByScan(workHeader.switchKeyScan)) {
    std::printf("SwitchKey: %s%s\n", switchShiftsText(workHeader.switchKeyShifts).c_str(), key->name);
  }
  const std::string_view altUpper = altUpperName(workHeader.altUpperMode);
  std::printf("AltUpper : %-*.*s\n", ALTUPPER_NAME_WIDTH, static_cast<int>(altUpper.size()), altUpper.data());
}

// One cell's character as the locale's text: a code page 850 character as that byte's glyph,
// any other as a terminal in that set draws it.
std::string cellAsLocaleText(char32_t c) {
  const int byte = cp850FromTypedUnicode(c);
  return byte >= 0 ? cp850ToLocaleText(std::string(1, static_cast<char>(byte))) : characterText(c, localeCodeset());
}

// Without a console the picture goes to standard output as text rows, trailing blanks dropped.
void printPictureAsText(KeyboardPicture& picture) {
  MemoryConsole canvas(PICTURE_LINES, TEXT_COLUMNS);
  {
    const ScopedConsole drawingOnCanvas(&canvas);
    picture.pictureTopRow = 0;
    drawKeyboardPicture(picture, ATTR_GREY, ATTR_GREY);
  }
  for (std::uint16_t row = 0; row < PICTURE_LINES; ++row) {
    std::string text;
    for (std::uint16_t column = 0; column < TEXT_COLUMNS; ++column)
      text += cellAsLocaleText(canvas.characterAt(row, column));
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  }
}

// Draws the picture at the cursor's row, scrolling the screen first when fewer than VIEW_ROWS
// rows remain below it. False when there is no console, when standard
// output does not go to it (the lines and the picture belong together, wherever they go), or
// when it is too short for the picture.
bool drawPictureOnConsole(KeyboardPicture& picture) {
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  if (!consoleShowsStandardOutput()) return false;
  Console& console = currentConsole();
  console.getCursor(row, column);
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
  console.getSize(rows, columns);
  if (rows < VIEW_ROWS) return false;

  std::uint16_t& topRow = picture.pictureTopRow;
  topRow = row;
  const std::uint16_t lastTopRow = rows - VIEW_ROWS;
  if (lastTopRow < topRow) {
    console.scrollUp(0, 0, rows - 1, columns - 1, topRow - lastTopRow, SCROLL_FILL[0], SCROLL_FILL[1]);
    topRow = lastTopRow;
  }
  drawKeyboardPicture(picture, ATTR_GREY, ATTR_GREY);
  console.setCursor(topRow + PICTURE_LINES, 0);
  console.flush();
  return true;
}

// A console narrower than the picture, on which the picture would be drawn, wraps it: refused
// before anything is printed, with the reason on standard error.
bool consoleTooNarrow() {
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
  if (!consoleShowsStandardOutput()) return false;
  currentConsole().getSize(rows, columns);
  if (columns >= TEXT_COLUMNS) return false;
  std::fprintf(stderr, "/View needs a terminal of %u columns; this one has %u.\n", TEXT_COLUMNS, columns);
  return true;
}

}  // namespace

bool showUnicodeLayout(LayoutView& view, const LayoutHeader& header, const KeyTable& table,
                       const UnicodeLayout& layout) {
  view.picture.pictureLayout = &layout;
  const bool shown = showLayout(view, header, table);
  view.picture.pictureLayout = nullptr;
  return shown;
}

bool showLayout(LayoutView& view, const LayoutHeader& header, const KeyTable& table) {
  view.layout.workKeyTable = table;
  view.layout.workHeader = header;
  if (consoleTooNarrow()) return false;
  printLayoutLines(view);
  std::fflush(stdout);
  if (!drawPictureOnConsole(view.picture)) printPictureAsText(view.picture);
  std::fputs("\n", stdout);
  return true;
}
