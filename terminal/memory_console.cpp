/*
 * Keeps a screen as one row-major array of cells, so a test can draw on it and read it back.
 * Writes and scrolls change the cells directly, and the reading methods build their text from them
 * on each call. The cursor is separate state: drawing neither uses nor moves it. Keys come from a
 * queue filled beforehand, in the order they were pushed.
 */
#include "terminal/memory_console.h"

#include <cstdio>

#include "terminal/cell_glyph.h"
#include "text/cp850.h"

MemoryConsole::MemoryConsole(std::uint16_t rows, std::uint16_t columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows) * columns) {}

// Text that runs past the last column continues on the next row; past the last row it is dropped.
void MemoryConsole::writeText(const char32_t* chars, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                              std::uint8_t attribute) {
  std::size_t at = index(row, column);
  // Only the starting column is checked against the width; after that the flat index runs on. With
  // 80 columns, four characters from row 0, column 78 fill indexes 78 to 81, ending at row 1,
  // column 1.
  for (std::uint16_t i = 0; i < count && column < columns_ && at < cells_.size(); ++i, ++at) {
    cells_[at] = Cell{chars[i], attribute};
    ++cellsWritten_;
  }
}

void MemoryConsole::setCursor(std::uint16_t row, std::uint16_t column) {
  // A position outside the grid is ignored whole, so row and column never change separately.
  if (row < rows_ && column < columns_) {
    cursorRow_ = row;
    cursorColumn_ = column;
  }
}

void MemoryConsole::getCursor(std::uint16_t& row, std::uint16_t& column) {
  row = cursorRow_;
  column = cursorColumn_;
}

void MemoryConsole::getSize(std::uint16_t& rows, std::uint16_t& columns) {
  rows = rows_;
  columns = columns_;
}

void MemoryConsole::scrollRegion(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
                                 std::uint16_t lines, char32_t fill, std::uint8_t fillAttribute) {
  if (bottom >= rows_) bottom = rows_ - 1;
  if (right >= columns_) right = columns_ - 1;
  if (top > bottom || left > right) return;
  for (std::uint16_t row = top; row <= bottom; ++row) {
    const unsigned source = static_cast<unsigned>(row) + lines;
    for (std::uint16_t column = left; column <= right; ++column) {
      cells_[index(row, column)] =
          source <= bottom ? cells_[index(static_cast<std::uint16_t>(source), column)] : Cell{fill, fillAttribute};
    }
  }
}

bool MemoryConsole::readKey(KeyStroke& key) {
  if (keys_.empty()) throw KeyScriptExhausted();
  key = keys_.front();
  keys_.pop_front();
  return true;
}

std::uint8_t MemoryConsole::charAt(std::uint16_t row, std::uint16_t column) const {
  const int byte = cp850FromTypedUnicode(cell(row, column).ch);
  return static_cast<std::uint8_t>(byte >= 0 ? byte : '?');
}

std::string MemoryConsole::rowText(std::uint16_t row) const {
  std::string text;
  for (std::uint16_t column = 0; column < columns_; ++column) text += cellGlyphText(cell(row, column).ch);
  return text;
}

std::string MemoryConsole::screenText() const {
  std::string text;
  for (std::uint16_t row = 0; row < rows_; ++row) text += rowText(row) + "\n";
  return text;
}

std::string MemoryConsole::rowAttributes(std::uint16_t row) const {
  std::string text;
  // Two digits and the terminating NUL.
  char hex[3];
  for (std::uint16_t column = 0; column < columns_; ++column) {
    std::snprintf(hex, sizeof hex, "%02X", cell(row, column).attribute);
    text += hex;
  }
  return text;
}
