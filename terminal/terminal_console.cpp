#include "terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "layout/command_failure.h"
#include "platform/file_io.h"
#include "platform/raw_mode.h"
#include "terminal/charset.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_glyphs.h"
#include "text/cp850.h"

namespace {

constexpr std::uint16_t DEFAULT_ROWS = 25;
constexpr std::uint16_t DEFAULT_COLUMNS = 80;
constexpr int CURSOR_REPORT_TIMEOUT_MS = 300;
constexpr int NO_TIMEOUT = -1;
constexpr int UNKNOWN = -1;

// PC colour n is ANSI colour ANSI_COLOURS[n mod 8].
constexpr int ANSI_COLOURS[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int SGR_FOREGROUND = 30;
constexpr int SGR_BRIGHT_FOREGROUND = 90;
constexpr int SGR_BACKGROUND = 40;
constexpr std::uint8_t BRIGHT_FOREGROUND = 0x08;

constexpr std::string_view ENTER_ALTERNATE_SCREEN = "\x1b[?1049h";
constexpr std::string_view LEAVE_ALTERNATE_SCREEN = "\x1b[?1049l";
constexpr std::string_view RESET_ATTRIBUTES = "\x1b[0m";
constexpr std::string_view CLEAR_SCREEN = "\x1b[H\x1b[2J";
constexpr std::string_view SAVE_CURSOR =
    "\x1b"
    "7";
constexpr std::string_view RESTORE_CURSOR =
    "\x1b"
    "8";
constexpr std::string_view REQUEST_CURSOR_REPORT = "\x1b[6n";

// A cell of the shadow grid. The program's grid marks cells it never wrote NOT_WRITTEN (they
// are never sent); the grid of what the terminal shows marks cells of unknown look NOT_SHOWN.
struct Cell {
  char32_t ch = U' ';
  std::uint16_t attribute = 0;
  bool operator==(const Cell&) const = default;
};
constexpr std::uint16_t NOT_WRITTEN = 0x100;
constexpr std::uint16_t NOT_SHOWN = 0x200;

// The signals by which a user or the system ends the editor: they put the terminal back first.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t resizePending = 0;
int wakePipe[2] = {-1, -1};
Console* activeConsole = nullptr;

// Every byte, or as many as the terminal takes (what a failed write leaves has nowhere to go).
void writeAll(int fd, std::string_view bytes) { ::writeAll(fd, bytes.data(), bytes.size()); }

void noteResize(int) {
  const int savedErrno = errno;
  resizePending = 1;
  if (wakePipe[1] >= 0) {
    const char wake = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &wake, 1);
  }
  errno = savedErrno;
}

void restoreAtExit() {
  if (activeConsole != nullptr) activeConsole->restore();
}

void catchSignal(int signalNumber, void (*handler)(int)) {
  struct sigaction current {};
  if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

// Once per process: put the terminal back on every way out, and notice window-size changes.
void installExitHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restoreAtExit);
  restoreTerminalOnSignals(ENDING_SIGNALS);
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  catchSignal(SIGWINCH, noteResize);
}

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

class TerminalConsole final : public Console {
 public:
  TerminalConsole(int fd, bool ownsTerminal, std::string terminalType, std::string codeset)
      : fd_(fd), ownsTerminal_(ownsTerminal), terminalType_(std::move(terminalType)), codeset_(std::move(codeset)) {}
  ~TerminalConsole() override;

  bool available() override { return open(); }
  void writeText(const char32_t* chars, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                 std::uint8_t attribute) override;
  void setCursor(std::uint16_t row, std::uint16_t column) override;
  void getCursor(std::uint16_t& row, std::uint16_t& column) override;
  void getSize(std::uint16_t& rows, std::uint16_t& columns) override;
  void scrollRegion(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
                    std::uint16_t lines, char32_t fill, std::uint8_t fillAttribute) override;
  bool readKey(KeyStroke& key) override;
  void beginFullScreen() override;
  void endFullScreen() override;
  void flush() override;
  void restore() override;
  bool showsStandardOutput() override;

 private:
  bool open();
  std::size_t index(int row, int column) const { return static_cast<std::size_t>(row) * columns_ + column; }
  void readWindowSize(std::uint16_t& rows, std::uint16_t& columns) const;
  void resizeGrid(std::uint16_t rows, std::uint16_t columns);
  void forgetScreen();
  void applyResize();
  void appendMove(std::string& out, int row, int column);
  void appendAttribute(std::string& out, std::uint8_t attribute);
  void appendChangedCells(std::string& out);
  std::string glyphText(char32_t c, bool& lineDrawing) const;
  void send(std::string_view bytes);
  enum class Input { BYTES, TIMEOUT, WAKE, END };
  Input waitForInput(int timeoutMs, std::string& bytes);
  [[noreturn]] void endOnHangUp();

  int fd_;
  bool ownsTerminal_;  // the process's /dev/tty, opened here
  std::string terminalType_;
  std::string codeset_;  // the character set the terminal works in
  TerminalGlyphs glyphs_;
  bool lineDrawingEnabled_ = false;  // the terminal's line-drawing set has been enabled (enacs)
  bool opened_ = false;
  std::unique_ptr<KeyDecoder> decoder_;
  std::uint16_t rows_ = DEFAULT_ROWS;  // the grid's size
  std::uint16_t columns_ = DEFAULT_COLUMNS;
  std::uint16_t terminalRows_ = DEFAULT_ROWS;  // the terminal's size; in full screen the grid may be larger
  std::uint16_t terminalColumns_ = DEFAULT_COLUMNS;
  std::vector<Cell> cells_;      // what the program wrote
  std::vector<Cell> shown_;      // what the terminal shows
  std::uint16_t cursorRow_ = 0;  // where the program put the cursor (full screen)
  std::uint16_t cursorColumn_ = 0;
  int terminalRow_ = UNKNOWN;  // where the terminal's cursor stands, when known
  int terminalColumn_ = UNKNOWN;
  int sgrForeground_ = UNKNOWN;  // the terminal's current colours, when known
  int sgrBackground_ = UNKNOWN;
  // What a cell holds before the program writes it: in full screen, the fill of the program's
  // last clear of the whole screen, so that space a larger window adds looks cleared the same way.
  Cell blank_{' ', NOT_WRITTEN};
  bool fullScreen_ = false;
  RawMode raw_{RawOutput::KEPT};  // output stays as it was: standard output shares the terminal
};

TerminalConsole::~TerminalConsole() {
  restore();
  if (activeConsole == this) activeConsole = nullptr;
  if (ownsTerminal_ && fd_ >= 0) ::close(fd_);
}

// /dev/tty is the controlling terminal; tcgetsid succeeds only on a descriptor of that terminal.
bool TerminalConsole::showsStandardOutput() {
  if (!ownsTerminal_) return isatty(STDOUT_FILENO) != 0 && open();
  return tcgetsid(STDOUT_FILENO) != -1 && open();
}

bool TerminalConsole::open() {
  if (opened_) return fd_ >= 0;
  opened_ = true;
  if (ownsTerminal_) fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  // Characters beyond code page 850 too: readAnyKeyStroke gives them to the editor's picker.
  decoder_ = std::make_unique<KeyDecoder>(terminalType_.c_str(), codeset_.c_str(), true);
  glyphs_ = terminalGlyphs(codeset_, terminalType_.c_str());
  readWindowSize(rows_, columns_);
  terminalRows_ = rows_;
  terminalColumns_ = columns_;
  forgetScreen();
  installExitHandlers();
  activeConsole = this;
  return true;
}

void TerminalConsole::readWindowSize(std::uint16_t& rows, std::uint16_t& columns) const {
  winsize size{};
  const bool known = ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
  rows = known ? size.ws_row : DEFAULT_ROWS;
  columns = known ? size.ws_col : DEFAULT_COLUMNS;
}

// Keeps the cells that still fit; the terminal's look is unknown afterwards. In full screen the
// grid does not shrink: what lies beyond a smaller window shows again when it grows back.
void TerminalConsole::resizeGrid(std::uint16_t rows, std::uint16_t columns) {
  terminalRows_ = rows;
  terminalColumns_ = columns;
  if (fullScreen_) {
    rows = std::max(rows, rows_);
    columns = std::max(columns, columns_);
  }
  std::vector<Cell> cells(static_cast<std::size_t>(rows) * columns, blank_);
  for (int row = 0; row < std::min(rows, rows_); ++row) {
    for (int column = 0; column < std::min(columns, columns_); ++column) {
      cells[static_cast<std::size_t>(row) * columns + column] = cells_[index(row, column)];
    }
  }
  rows_ = rows;
  columns_ = columns;
  cells_ = std::move(cells);
  shown_.assign(cells_.size(), Cell{' ', NOT_SHOWN});
  cursorRow_ = std::min<std::uint16_t>(cursorRow_, rows_ - 1);
  cursorColumn_ = std::min<std::uint16_t>(cursorColumn_, columns_ - 1);
}

// A fresh screen of unknown look on which the program has written nothing.
void TerminalConsole::forgetScreen() {
  blank_ = Cell{' ', NOT_WRITTEN};
  cells_.assign(static_cast<std::size_t>(rows_) * columns_, blank_);
  shown_.assign(cells_.size(), Cell{' ', NOT_SHOWN});
  terminalRow_ = terminalColumn_ = UNKNOWN;
  sgrForeground_ = sgrBackground_ = UNKNOWN;
}

// After a window-size change: the new size, and the whole grid drawn again.
void TerminalConsole::applyResize() {
  if (!resizePending) return;
  resizePending = 0;
  std::uint16_t rows = rows_;
  std::uint16_t columns = columns_;
  readWindowSize(rows, columns);
  resizeGrid(rows, columns);
  terminalRow_ = terminalColumn_ = UNKNOWN;
  if (fullScreen_) {
    std::string out(RESET_ATTRIBUTES);
    out += CLEAR_SCREEN;
    send(out);
    sgrForeground_ = sgrBackground_ = UNKNOWN;
  }
  flush();
}

void TerminalConsole::send(std::string_view bytes) {
  if (fd_ >= 0) writeAll(fd_, bytes);
}

void TerminalConsole::writeText(const char32_t* chars, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                                std::uint8_t attribute) {
  if (!open() || column >= columns_) return;
  // Text that runs past the last column continues on the next row; past the last row it is dropped.
  for (std::size_t at = index(row, column), i = 0; i < count && at < cells_.size(); ++i, ++at) {
    cells_[at] = Cell{chars[i], attribute};
  }
}

void TerminalConsole::setCursor(std::uint16_t row, std::uint16_t column) {
  if (!open() || row >= rows_ || column >= columns_) return;
  cursorRow_ = row;
  cursorColumn_ = column;
  if (fullScreen_) return;
  // Inline, standard output shares the screen: the cursor moves now, under the cells drawn so far.
  flush();
  std::string out;
  appendMove(out, row, column);
  send(out);
  terminalRow_ = terminalColumn_ = UNKNOWN;
}

void TerminalConsole::getCursor(std::uint16_t& row, std::uint16_t& column) {
  row = cursorRow_;
  column = cursorColumn_;
  if (!open() || fullScreen_) return;
  flush();
  const bool wasRaw = raw_.raw();
  raw_.enter(fd_);
  send(REQUEST_CURSOR_REPORT);
  // The terminal answers ESC [ row ; column R; keys typed meanwhile go to the key decoder.
  row = rows_ - 1;
  column = 0;
  std::string pending;
  for (;;) {
    std::string bytes;
    const Input input = waitForInput(CURSOR_REPORT_TIMEOUT_MS, bytes);
    if (input == Input::TIMEOUT || input == Input::END) break;
    pending += bytes;
    const CursorReport report = findCursorReport(pending);
    if (report.found == CursorReport::COMPLETE) {
      row = static_cast<std::uint16_t>(std::clamp(report.row, 1, static_cast<int>(rows_)) - 1);
      column = static_cast<std::uint16_t>(std::clamp(report.column, 1, static_cast<int>(columns_)) - 1);
      decoder_->push(std::string_view(pending).substr(0, report.start));
      pending.erase(0, report.start + report.length);
      break;
    }
    const std::size_t keep = report.found == CursorReport::PARTIAL ? report.start : pending.size();
    decoder_->push(std::string_view(pending).substr(0, keep));
    pending.erase(0, keep);
  }
  decoder_->push(pending);
  if (!wasRaw) raw_.restore();
}

void TerminalConsole::getSize(std::uint16_t& rows, std::uint16_t& columns) {
  if (open()) applyResize();
  rows = rows_;
  columns = columns_;
}

void TerminalConsole::scrollRegion(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
                                   std::uint16_t lines, char32_t fill, std::uint8_t fillAttribute) {
  if (!open()) return;
  bottom = std::min<std::uint16_t>(bottom, rows_ - 1);
  right = std::min<std::uint16_t>(right, columns_ - 1);
  if (top > bottom || left > right || lines == 0) return;
  const Cell fillCell{fill, fillAttribute};
  const bool wholeScreen = top == 0 && left == 0 && bottom == rows_ - 1 && right == columns_ - 1;
  if (!fullScreen_ && wholeScreen) {
    // Inline: line feeds on the last row, so the lines that leave the top go to the scrollback.
    flush();
    lines = std::min(lines, rows_);
    std::string out(SAVE_CURSOR);
    appendMove(out, rows_ - 1, 0);
    out.append(lines, '\n');
    out += RESTORE_CURSOR;
    send(out);
    terminalRow_ = terminalColumn_ = UNKNOWN;
    const std::size_t moved = static_cast<std::size_t>(lines) * columns_;
    std::move(cells_.begin() + moved, cells_.end(), cells_.begin());
    std::move(shown_.begin() + moved, shown_.end(), shown_.begin());
    std::fill(cells_.end() - moved, cells_.end(), fillCell);
    std::fill(shown_.end() - moved, shown_.end(), fillCell);
    return;
  }
  if (fullScreen_ && wholeScreen && lines >= rows_) blank_ = fillCell;
  for (int row = top; row <= bottom; ++row) {
    const int source = row + lines;
    for (int column = left; column <= right; ++column) {
      cells_[index(row, column)] = source <= bottom ? cells_[index(source, column)] : fillCell;
    }
  }
}

void TerminalConsole::appendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row == terminalRow_ && column > terminalColumn_ && terminalColumn_ != UNKNOWN) {
    // Forward on the same row is shorter than an absolute position.
    const int distance = column - terminalColumn_;
    if (distance > 1) appendNumber(out, distance);
    out += 'C';
  } else {
    if (row > 0 || column > 0) appendNumber(out, row + 1);
    if (column > 0) {
      out += ';';
      appendNumber(out, column + 1);
    }
    out += 'H';
  }
  terminalRow_ = row;
  terminalColumn_ = column;
}

void TerminalConsole::appendAttribute(std::string& out, std::uint8_t attribute) {
  const std::uint8_t foreground = attribute & 0x0F;
  const std::uint8_t background = (attribute >> 4) & 0x07;  // bit 3 of the background is blink, not colour
  const int sgrForeground =
      ((foreground & BRIGHT_FOREGROUND) ? SGR_BRIGHT_FOREGROUND : SGR_FOREGROUND) + ANSI_COLOURS[foreground & 0x07];
  const int sgrBackground = SGR_BACKGROUND + ANSI_COLOURS[background];
  const bool foregroundChanged = sgrForeground != sgrForeground_;
  const bool backgroundChanged = sgrBackground != sgrBackground_;
  if (!foregroundChanged && !backgroundChanged) return;
  out += "\x1b[";
  if (sgrForeground_ == UNKNOWN || sgrBackground_ == UNKNOWN) out += "0;";
  if (foregroundChanged) appendNumber(out, sgrForeground);
  if (foregroundChanged && backgroundChanged) out += ';';
  if (backgroundChanged) appendNumber(out, sgrBackground);
  out += 'm';
  sgrForeground_ = sgrForeground;
  sgrBackground_ = sgrBackground;
}

// The bytes that draw c: a character of code page 850 as that byte's glyph (in the line-drawing
// set where the terminal's set lacks it), any other through the locale's set.
std::string TerminalConsole::glyphText(char32_t c, bool& lineDrawing) const {
  const int byte = cp850FromTypedUnicode(c);
  lineDrawing = byte >= 0 && glyphs_.lineDrawing[byte];
  return byte >= 0 ? glyphs_.text[byte] : characterText(c, codeset_);
}

// Every written cell that the terminal does not show yet: one move per run of such cells.
void TerminalConsole::appendChangedCells(std::string& out) {
  const int rows = std::min(rows_, terminalRows_);
  const int columns = std::min(columns_, terminalColumns_);
  bool lineDrawing = false;  // the terminal is in its line-drawing set
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const std::size_t at = index(row, column);
      if (cells_[at].attribute == NOT_WRITTEN || cells_[at] == shown_[at]) continue;
      if (row != terminalRow_ || column != terminalColumn_) appendMove(out, row, column);
      appendAttribute(out, static_cast<std::uint8_t>(cells_[at].attribute));
      bool line = false;
      const std::string text = glyphText(cells_[at].ch, line);
      if (line && !lineDrawingEnabled_) {
        out += glyphs_.enableLineDrawing;
        lineDrawingEnabled_ = true;
      }
      if (line != lineDrawing) out += line ? glyphs_.enterLineDrawing : glyphs_.leaveLineDrawing;
      lineDrawing = line;
      out += text;
      shown_[at] = cells_[at];
      // After the last column the terminal's cursor waits to wrap: its place is not certain. Nor
      // is it after a UTF-8 character beyond code page 850, whose width a terminal may count
      // otherwise (its own older tables): the next cell is addressed, so no column moves.
      const bool widthCertain = cp850FromTypedUnicode(cells_[at].ch) >= 0 || !isUtf8Codeset(codeset_);
      terminalColumn_ = column + 1 < columns && widthCertain ? column + 1 : UNKNOWN;
    }
  }
  if (lineDrawing) out += glyphs_.leaveLineDrawing;
}

void TerminalConsole::flush() {
  if (!opened_ || fd_ < 0) return;
  std::string out;
  if (fullScreen_) {
    appendChangedCells(out);
    if (terminalRow_ != cursorRow_ || terminalColumn_ != cursorColumn_) appendMove(out, cursorRow_, cursorColumn_);
  } else {
    // Inline, the cursor belongs to standard output: draw around it and put it back, colours too.
    const int foreground = sgrForeground_;
    const int background = sgrBackground_;
    appendChangedCells(out);
    if (out.empty()) return;
    out.insert(0, SAVE_CURSOR);
    out += RESTORE_CURSOR;
    terminalRow_ = terminalColumn_ = UNKNOWN;
    sgrForeground_ = foreground;
    sgrBackground_ = background;
  }
  send(out);
}

void TerminalConsole::beginFullScreen() {
  if (!open() || fullScreen_) return;
  raw_.enter(fd_);
  std::string out(ENTER_ALTERNATE_SCREEN);
  out += RESET_ATTRIBUTES;
  out += CLEAR_SCREEN;
  send(out);
  fullScreen_ = true;
  setFatalExitBytes(fd_, LEAVE_ALTERNATE_SCREEN);
  forgetScreen();
  terminalRow_ = terminalColumn_ = 0;
  cursorRow_ = cursorColumn_ = 0;
}

void TerminalConsole::endFullScreen() {
  if (!fullScreen_) return;
  std::string out(RESET_ATTRIBUTES);
  out += LEAVE_ALTERNATE_SCREEN;
  send(out);
  fullScreen_ = false;
  setFatalExitBytes(-1, {});
  rows_ = terminalRows_;
  columns_ = terminalColumns_;
  cursorRow_ = std::min<std::uint16_t>(cursorRow_, rows_ - 1);
  cursorColumn_ = std::min<std::uint16_t>(cursorColumn_, columns_ - 1);
  forgetScreen();
  raw_.restore();
}

void TerminalConsole::restore() {
  if (!opened_ || fd_ < 0) return;
  if (fullScreen_) {
    endFullScreen();
  } else {
    flush();
  }
  raw_.restore();
}

TerminalConsole::Input TerminalConsole::waitForInput(int timeoutMs, std::string& bytes) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  const int ready = poll(fds, wakePipe[0] >= 0 ? 2 : 1, timeoutMs);
  if (ready == 0) return Input::TIMEOUT;
  if (ready < 0) return errno == EINTR ? Input::WAKE : Input::END;
  if (wakePipe[0] >= 0 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (::read(wakePipe[0], drain, sizeof drain) > 0) {
    }
    return Input::WAKE;
  }
  char buffer[256];
  const ssize_t count = ::read(fd_, buffer, sizeof buffer);
  if (count > 0) {
    bytes.assign(buffer, static_cast<std::size_t>(count));
    return Input::BYTES;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return Input::WAKE;
  return Input::END;
}

bool TerminalConsole::readKey(KeyStroke& key) {
  if (!open()) return false;
  raw_.enter(fd_);
  bool force = false;
  for (;;) {
    applyResize();
    const KeyDecoder::Result result = decoder_->next(key, force);
    if (result == KeyDecoder::Result::KEY) return true;
    const int timeout = result == KeyDecoder::Result::AGAIN ? decoder_->waitMilliseconds() : NO_TIMEOUT;
    std::string bytes;
    switch (waitForInput(timeout, bytes)) {
      case Input::BYTES:
        decoder_->push(bytes);
        force = false;
        break;
      case Input::TIMEOUT:
        force = true;  // nothing followed: a lone Esc is Esc
        break;
      case Input::WAKE: break;
      case Input::END:
        if (decoder_->next(key, true) == KeyDecoder::Result::KEY) return true;
        if (ownsTerminal_) endOnHangUp();
        return false;
    }
  }
}

// No key can come any more; the callers would wait for ever. The command ends (status 1).
void TerminalConsole::endOnHangUp() {
  restore();
  throw CommandFailure{};
}

}  // namespace

Console& terminalConsole() {
  static TerminalConsole console(
      -1, true,
      [] {
        const char* type = std::getenv("TERM");
        return std::string(type != nullptr && *type != '\0' ? type : "xterm");
      }(),
      localeCodeset());
  return console;
}

std::unique_ptr<Console> openTerminalConsole(int fd, const char* terminalType, const char* codeset) {
  return std::make_unique<TerminalConsole>(fd, false, terminalType, codeset != nullptr ? codeset : "UTF-8");
}
