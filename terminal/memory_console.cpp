#include "terminal/memory_console.h"

#include <cstdio>

#include "platform/cp850.h"
#include "terminal/cell_glyph.h"

MemoryConsole::MemoryConsole(USHORT rows, USHORT columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows) * columns) {}

// Text that runs past the last column continues on the next row; past the last row it is dropped.
void MemoryConsole::writeText(const char32_t* chars, USHORT count, USHORT row, USHORT column, BYTE attribute) {
  std::size_t at = index(row, column);
  for (USHORT i = 0; i < count && column < columns_ && at < cells_.size(); ++i, ++at) {
    cells_[at] = Cell{chars[i], attribute};
    ++cellsWritten_;
  }
}

void MemoryConsole::setCursor(USHORT row, USHORT column) {
  if (row < rows_ && column < columns_) {
    cursorRow_ = row;
    cursorColumn_ = column;
  }
}

void MemoryConsole::getCursor(USHORT& row, USHORT& column) {
  row = cursorRow_;
  column = cursorColumn_;
}

void MemoryConsole::getSize(USHORT& rows, USHORT& columns) {
  rows = rows_;
  columns = columns_;
}

void MemoryConsole::scrollRegion(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, char32_t fill,
                                 BYTE fillAttribute) {
  if (bottom >= rows_) bottom = rows_ - 1;
  if (right >= columns_) right = columns_ - 1;
  if (top > bottom || left > right) return;
  for (USHORT row = top; row <= bottom; ++row) {
    const unsigned source = static_cast<unsigned>(row) + lines;
    for (USHORT column = left; column <= right; ++column) {
      cells_[index(row, column)] =
          source <= bottom ? cells_[index(static_cast<USHORT>(source), column)] : Cell{fill, fillAttribute};
    }
  }
}

bool MemoryConsole::readKey(KBDKEYINFO& key) {
  if (keys_.empty()) throw KeyScriptExhausted();
  key = keys_.front();
  keys_.pop_front();
  return true;
}

BYTE MemoryConsole::charAt(USHORT row, USHORT column) const {
  const int byte = cp850FromTypedUnicode(cell(row, column).ch);
  return static_cast<BYTE>(byte >= 0 ? byte : '?');
}

std::string MemoryConsole::rowText(USHORT row) const {
  std::string text;
  for (USHORT column = 0; column < columns_; ++column) text += cellGlyphText(cell(row, column).ch);
  return text;
}

std::string MemoryConsole::screenText() const {
  std::string text;
  for (USHORT row = 0; row < rows_; ++row) text += rowText(row) + "\n";
  return text;
}

std::string MemoryConsole::rowAttributes(USHORT row) const {
  std::string text;
  char hex[3];
  for (USHORT column = 0; column < columns_; ++column) {
    std::snprintf(hex, sizeof hex, "%02X", cell(row, column).attribute);
    text += hex;
  }
  return text;
}
