// Bytes the terminal console sends for the editor's screen and for one key press, against the
// least a renderer could send for the same change.
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/editor.h"
#include "platform/cp850.h"
#include "platform/memory_console.h"
#include "platform/terminal_console.h"

namespace {

constexpr std::string_view SYNC = "\x1b]777;sync\x07";
constexpr int ANSI_COLOURS[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Every call goes to the terminal console and to a memory copy that keeps the program's cells.
class TeeConsole : public ConsoleBackend {
 public:
  TeeConsole(ConsoleBackend& terminal, MemoryConsole& memory) : terminal_(terminal), memory_(memory) {}
  bool available() override { return terminal_.available(); }
  void writeCells(const BYTE* chars, USHORT count, USHORT row, USHORT column, BYTE attribute) override {
    terminal_.writeCells(chars, count, row, column, attribute);
    memory_.writeCells(chars, count, row, column, attribute);
  }
  void setCursor(USHORT row, USHORT column) override {
    terminal_.setCursor(row, column);
    memory_.setCursor(row, column);
  }
  void getCursor(USHORT& row, USHORT& column) override { memory_.getCursor(row, column); }
  void getSize(USHORT& rows, USHORT& columns) override { memory_.getSize(rows, columns); }
  void scrollUp(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, BYTE fillChar,
                BYTE fillAttribute) override {
    terminal_.scrollUp(top, left, bottom, right, lines, fillChar, fillAttribute);
    memory_.scrollUp(top, left, bottom, right, lines, fillChar, fillAttribute);
  }
  bool readKey(KBDKEYINFO& key) override { return terminal_.readKey(key); }
  void beginFullScreen() override { terminal_.beginFullScreen(); }
  void flush() override { terminal_.flush(); }

 private:
  ConsoleBackend& terminal_;
  MemoryConsole& memory_;
};

// The master side of the pty: counts what arrives, up to a marker written after each step.
class PtyCounter {
 public:
  PtyCounter() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    openpty(&master_, &slave_, nullptr, nullptr, &size);
  }
  ~PtyCounter() {
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }
  std::size_t bytesUntilSync() {
    [[maybe_unused]] ssize_t written = write(slave_, SYNC.data(), SYNC.size());
    std::string received;
    char buffer[4096];
    while (received.find(SYNC) == std::string::npos) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received.find(SYNC);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

std::size_t digits(int n) { return std::to_string(n).size(); }

// The shortest move to (row, column): absolute, or forward on the terminal cursor's row.
std::size_t moveBytes(int row, int column, int fromRow, int fromColumn) {
  std::size_t absolute = 3 + (row > 0 || column > 0 ? digits(row + 1) : 0) + (column > 0 ? 1 + digits(column + 1) : 0);
  if (row == fromRow && column > fromColumn) {
    const int distance = column - fromColumn;
    return std::min(absolute, 3 + (distance > 1 ? digits(distance) : 0));
  }
  return absolute;
}

// The least a renderer sends for the cells that differ between before and after: each cell's
// glyph, one move per run of adjacent changed cells, one SGR per change of attribute.
std::size_t leastBytes(const MemoryConsole& before, const MemoryConsole& after, bool everyCell) {
  std::size_t bytes = 0;
  int foreground = -1;
  int background = -1;
  int cursorRow = -1;
  int cursorColumn = -1;
  for (int row = 0; row < after.rows(); ++row) {
    for (int column = 0; column < after.columns(); ++column) {
      const MemoryConsole::Cell& cell = after.cell(row, column);
      const MemoryConsole::Cell& old = before.cell(row, column);
      if (!everyCell && cell.ch == old.ch && cell.attribute == old.attribute) continue;
      if (row != cursorRow || column != cursorColumn) bytes += moveBytes(row, column, cursorRow, cursorColumn);
      const int fg = ((cell.attribute & 0x08) ? 90 : 30) + ANSI_COLOURS[cell.attribute & 0x07];
      const int bg = 40 + ANSI_COLOURS[(cell.attribute >> 4) & 0x07];
      if (fg != foreground || bg != background) {
        bytes += 3 + (fg != foreground ? 2 : 0) + (bg != background ? 2 : 0) +
                 (fg != foreground && bg != background ? 1 : 0);
        foreground = fg;
        background = bg;
      }
      bytes += cp850Glyph(cell.ch).size();
      cursorRow = row;
      cursorColumn = column + 1;
    }
  }
  return bytes;
}

void report(const char* what, std::size_t sent, std::size_t least) {
  std::printf("%-44s %7zu bytes sent, least %7zu, ratio %.3f\n", what, sent, least,
              static_cast<double>(sent) / static_cast<double>(least));
}

}  // namespace

int main() {
  PtyCounter pty;
  std::unique_ptr<ConsoleBackend> terminal = openTerminalConsole(pty.slave(), "xterm");
  MemoryConsole memory;
  TeeConsole tee(*terminal, memory);
  installConsole(&tee);
  tee.beginFullScreen();
  pty.bytesUntilSync();

  // The editor's screen, as an editing pass paints it: cleared, painted, first key highlighted.
  const MemoryConsole blank;
  const BYTE clearCell[2] = {' ', 0x00};
  VioScrollUp(0, 0, 24, 79, 25, clearCell, 0);
  VioSetCurPos(0, 0, 0);
  paintEditorScreen();
  drawKeyCell(0, ATTR_EDITOR_KEY_SELECTED, 1);
  tee.flush();
  report("full 80x25 editor screen", pty.bytesUntilSync(), leastBytes(blank, memory, true));

  // One key press: the highlight moves from the first key to the second.
  const MemoryConsole before = memory;
  drawKeyCell(0, ATTR_EDITOR_KEY, 1);
  drawKeyCell(1, ATTR_EDITOR_KEY_SELECTED, 1);
  tee.flush();
  report("key press: highlight to the next key", pty.bytesUntilSync(), leastBytes(before, memory, false));

  // The same key drawn again unchanged: nothing to send.
  drawKeyCell(1, ATTR_EDITOR_KEY_SELECTED, 1);
  tee.flush();
  std::printf("%-44s %7zu bytes sent\n", "key redrawn unchanged", pty.bytesUntilSync());
  installConsole(nullptr);
  terminal->restore();
  return 0;
}
