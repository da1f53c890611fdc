/// An in-memory console: a grid of (character, attribute) cells, a cursor and a queue of
/// scripted key records. All logic tests draw on it and read it back.
#pragma once
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "terminal/console.h"

// Thrown by readKey when the scripted keys have run out.
struct KeyScriptExhausted : std::runtime_error {
  KeyScriptExhausted() : std::runtime_error("the scripted keys have run out") {}
};

class MemoryConsole : public Console {
 public:
  struct Cell {
    char32_t ch = U' ';
    std::uint8_t attribute = 0x07;
  };

  explicit MemoryConsole(std::uint16_t rows = 25, std::uint16_t columns = 80);

  bool available() override { return true; }
  void writeText(const char32_t* chars, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                 std::uint8_t attribute) override;
  void setCursor(std::uint16_t row, std::uint16_t column) override;
  void getCursor(std::uint16_t& row, std::uint16_t& column) override;
  void getSize(std::uint16_t& rows, std::uint16_t& columns) override;
  void scrollRegion(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
                    std::uint16_t lines, char32_t fill, std::uint8_t fillAttribute) override;
  bool readKey(KeyStroke& key) override;

  // Queues a key record for readKey (tests script keys through pushKeys of their support).
  void pushKey(const KeyStroke& key) { keys_.push_back(key); }
  std::size_t pendingKeys() const { return keys_.size(); }

  const Cell& cell(std::uint16_t row, std::uint16_t column) const { return cells_[index(row, column)]; }
  std::uint8_t attributeAt(std::uint16_t row, std::uint16_t column) const { return cell(row, column).attribute; }
  // The cell's code page 850 byte ('?' for a character beyond code page 850).
  std::uint8_t charAt(std::uint16_t row, std::uint16_t column) const;
  char32_t characterAt(std::uint16_t row, std::uint16_t column) const { return cell(row, column).ch; }
  // One screen row as UTF-8 text, each cell as it is drawn (cellGlyphText), trailing blanks kept.
  std::string rowText(std::uint16_t row) const;
  // The whole screen, one row per line.
  std::string screenText() const;
  // One row's attributes as two hex digits per cell.
  std::string rowAttributes(std::uint16_t row) const;
  std::uint16_t cursorRow() const { return cursorRow_; }
  std::uint16_t cursorColumn() const { return cursorColumn_; }
  std::uint16_t rows() const { return rows_; }
  std::uint16_t columns() const { return columns_; }
  // Number of cells written since the last reset of the counter.
  std::size_t cellsWritten() const { return cellsWritten_; }
  void resetCounters() { cellsWritten_ = 0; }

 private:
  std::size_t index(std::uint16_t row, std::uint16_t column) const {
    return static_cast<std::size_t>(row) * columns_ + column;
  }
  std::uint16_t rows_;
  std::uint16_t columns_;
  std::vector<Cell> cells_;
  std::uint16_t cursorRow_ = 0;
  std::uint16_t cursorColumn_ = 0;
  std::deque<KeyStroke> keys_;
  std::size_t cellsWritten_ = 0;
};
