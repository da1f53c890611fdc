/// An in-memory console: a grid of (character, attribute) cells, a cursor and a queue of
/// scripted key records. All logic tests draw on it and read it back.
#pragma once
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vio.h"

// Thrown by readKey when the scripted keys have run out.
struct KeyScriptExhausted : std::runtime_error {
  KeyScriptExhausted() : std::runtime_error("the scripted keys have run out") {}
};

class MemoryConsole : public ConsoleBackend {
 public:
  struct Cell {
    char32_t ch = U' ';
    BYTE attribute = 0x07;
  };

  explicit MemoryConsole(USHORT rows = 25, USHORT columns = 80);

  bool available() override { return true; }
  void writeText(const char32_t* chars, USHORT count, USHORT row, USHORT column, BYTE attribute) override;
  void setCursor(USHORT row, USHORT column) override;
  void getCursor(USHORT& row, USHORT& column) override;
  void getSize(USHORT& rows, USHORT& columns) override;
  void scrollRegion(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, char32_t fill,
                    BYTE fillAttribute) override;
  bool readKey(KBDKEYINFO& key) override;

  // Queues a key record for readKey (tests script keys through pushKeys of their support).
  void pushKey(const KBDKEYINFO& key) { keys_.push_back(key); }
  std::size_t pendingKeys() const { return keys_.size(); }

  const Cell& cell(USHORT row, USHORT column) const { return cells_[index(row, column)]; }
  BYTE attributeAt(USHORT row, USHORT column) const { return cell(row, column).attribute; }
  // The cell's code page 850 byte ('?' for a character beyond code page 850).
  BYTE charAt(USHORT row, USHORT column) const;
  char32_t characterAt(USHORT row, USHORT column) const { return cell(row, column).ch; }
  // One screen row as UTF-8 text, each cell as it is drawn (cellGlyphText), trailing blanks kept.
  std::string rowText(USHORT row) const;
  // The whole screen, one row per line.
  std::string screenText() const;
  // One row's attributes as two hex digits per cell.
  std::string rowAttributes(USHORT row) const;
  USHORT cursorRow() const { return cursorRow_; }
  USHORT cursorColumn() const { return cursorColumn_; }
  USHORT rows() const { return rows_; }
  USHORT columns() const { return columns_; }
  // Number of cells written since the last reset of the counter.
  std::size_t cellsWritten() const { return cellsWritten_; }
  void resetCounters() { cellsWritten_ = 0; }

 private:
  std::size_t index(USHORT row, USHORT column) const { return static_cast<std::size_t>(row) * columns_ + column; }
  USHORT rows_;
  USHORT columns_;
  std::vector<Cell> cells_;
  USHORT cursorRow_ = 0;
  USHORT cursorColumn_ = 0;
  std::deque<KBDKEYINFO> keys_;
  std::size_t cellsWritten_ = 0;
};
