// Bytes the terminal console sends while the Layout Editor runs on a pty, step by step (the
// screen painted, a selection move, a picker move, ...), against the least a renderer could send
// for the same change.
//
//   terminal_bytes_bench LAYOUT.KBD
//
// Prints one tab-separated line per step: what it is, bytes sent, least bytes, ratio.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "bench_console.h"
#include "editor/editor.h"
#include "terminal/cell_glyph.h"
#include "terminal/terminal_console.h"

namespace {

constexpr std::string_view SYNC = "\x1b]777;sync\x07";
constexpr int ANSI_COLOURS[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes that arrive on the master side up to a marker written to the slave after them.
std::size_t bytesUntilSync(const PtyPair& pty) {
  writeBytes(pty.slave(), SYNC);
  std::string received;
  char buffer[4096];
  while (received.find(SYNC) == std::string::npos) {
    const ssize_t n = read(pty.master(), buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received.find(SYNC);
}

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

// What the terminal is known to show between steps: its colours and where its cursor stands
// (-1: unknown).
struct TerminalState {
  int foreground = -1;
  int background = -1;
  int row = -1;
  int column = -1;
};

// The least a renderer sends for the cells that differ between before and after: each cell's
// glyph, one move per run of adjacent changed cells, one SGR per change of attribute, and the
// move that puts the cursor back where the program set it.
std::size_t leastBytes(const MemoryConsole& before, const MemoryConsole& after, bool everyCell, TerminalState& state) {
  std::size_t bytes = 0;
  for (int row = 0; row < after.rows(); ++row) {
    for (int column = 0; column < after.columns(); ++column) {
      const MemoryConsole::Cell& cell = after.cell(row, column);
      const MemoryConsole::Cell& old = before.cell(row, column);
      if (!everyCell && cell.ch == old.ch && cell.attribute == old.attribute) continue;
      if (row != state.row || column != state.column) bytes += moveBytes(row, column, state.row, state.column);
      const int fg = ((cell.attribute & 0x08) ? 90 : 30) + ANSI_COLOURS[cell.attribute & 0x07];
      const int bg = 40 + ANSI_COLOURS[(cell.attribute >> 4) & 0x07];
      if (fg != state.foreground || bg != state.background) {
        bytes += 3 + (fg != state.foreground ? 2 : 0) + (bg != state.background ? 2 : 0) +
                 (fg != state.foreground && bg != state.background ? 1 : 0);
        state.foreground = fg;
        state.background = bg;
      }
      bytes += cellGlyphText(cell.ch).size();
      state.row = row;
      state.column = column + 1;
    }
  }
  if (state.row != after.cursorRow() || state.column != after.cursorColumn()) {
    bytes += moveBytes(after.cursorRow(), after.cursorColumn(), state.row, state.column);
  }
  state.row = after.cursorRow();
  state.column = after.cursorColumn();
  return bytes;
}

// The editor's keys, each with the name of the step that the key's action draws.
struct Step {
  const ScriptKey* key;
  const char* drawn;
};
constexpr const char* FIRST_STEP = "full screen: editor painted, first key highlighted";
const Step STEPS[] = {
    {&KEY_RECORD_RIGHT, "selection move (Right)"},
    {&KEY_RECORD_LEFT, "selection move (Left)"},
    {&KEY_RECORD_LETTER, "ignored key: nothing changes"},
    {&KEY_RECORD_ENTER, "picker opened (Enter)"},
    {&KEY_RECORD_RIGHT, "picker move (Right)"},
    {&KEY_RECORD_LEFT, "picker move (Left)"},
    {&KEY_RECORD_ESC, "picker closed (Esc)"},
    // A cell cleared, so that leaving asks to save.
    {&KEY_RECORD_DELETE, "cell deleted (Del)"},
    {&KEY_RECORD_ESC, "save prompt shown (Esc)"},
    {&KEY_RECORD_NO, nullptr},
};

// The ratio is "-" when nothing was to be sent and nothing was, "inf" when something was anyway.
void report(const char* what, std::size_t sent, std::size_t least) {
  if (least == 0) {
    std::printf("%s\t%zu\t%zu\t%s\n", what, sent, least, sent == 0 ? "-" : "inf");
    return;
  }
  std::printf("%s\t%zu\t%zu\t%.3f\n", what, sent, least, static_cast<double>(sent) / static_cast<double>(least));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: terminal_bytes_bench LAYOUT.KBD\n", stderr);
    return 2;
  }
  const char* layout = prepareLayoutCopy(argv[1]);
  PtyPair pty;
  if (!pty.ok()) {
    std::perror("openpty");
    return 1;
  }
  std::unique_ptr<Console> terminal = openTerminalConsole(pty.slave(), "xterm");

  std::size_t next = 0;
  MemoryConsole before(BENCH_ROWS, BENCH_COLUMNS);
  TerminalState state;
  ScriptedConsole* console = nullptr;
  // At each key read everything drawn so far has been flushed: count it, then hand the next key.
  ScriptedConsole scripted(*terminal, [&](KeyStroke& key) {
    const std::size_t sent = bytesUntilSync(pty);
    const char* drawn = next == 0 ? FIRST_STEP : STEPS[next - 1].drawn;
    if (drawn != nullptr) report(drawn, sent, leastBytes(before, console->screen(), next == 0, state));
    before = console->screen();
    if (next == std::size(STEPS)) return false;
    key = STEPS[next++].key->record;
    return true;
  });
  console = &scripted;
  installConsole(&scripted);
  editLayoutFile(layout);
  installConsole(nullptr);
  terminal->restore();
  return next == std::size(STEPS) ? 0 : 1;
}
