// The terminal console on a pty, its output read back through an in-process terminal emulator.
#include "terminal/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace std::string_literals;

namespace {

// A pty whose far end is a terminal emulator: what the console sends is kept and drawn, and the
// emulator's answers (the cursor report) go back as input unless told otherwise.
class EmulatedTerminal {
 public:
  // utf8 false: an 8-bit terminal, as xterm in a locale that is not UTF-8.
  explicit EmulatedTerminal(int rows = 25, int columns = 80, bool utf8 = true) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    // The emulator calls this for a line pushed off the top of the screen, which a real terminal
    // would put in its scrollback. Counting them is enough for the scroll tests.
    callbacks_.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<EmulatedTerminal*>(user)->linesScrolledOff_;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // Without this the emulator keeps no second buffer, and the shell's lines could not come back
    // after a full screen.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // Started last, when the members that pump() uses are set up.
    reader_ = std::thread([this] { pump(); });
  }
  ~EmulatedTerminal() {
    ::close(slave_);
    // Closing the slave end makes the read in pump() fail, which ends the thread. The master end
    // and the emulator are still in use by it until the join returns, so they are released
    // afterwards.
    reader_.join();
    ::close(master_);
    vterm_free(vt_);
  }

  int slave() const { return slave_; }
  void answerQueries(bool answer) {
    // pump() reads the flag under the same lock, from its own thread.
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
  }
  // Bytes typed on the keyboard.
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Bytes written straight to the terminal, as a program's standard output would.
  void print(const std::string& text) { ASSERT_EQ(::write(slave_, text.data(), text.size()), ssize_t(text.size())); }

  // Everything sent to the terminal since the last call, once the emulator has drawn it.
  std::string take() {
    // The marker goes through the same pty after whatever the console has written, so its arrival
    // shows that the earlier output is in. pump() draws a block before appending it, both under
    // the lock, so by then the screen is up to date too.
    print(std::string(SYNC));
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before the first wait, so a marker that has already arrived is not
    // missed.
    const bool seen =
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return received_.find(SYNC) != std::string::npos; });
    EXPECT_TRUE(seen) << "the terminal output did not arrive";
    const std::size_t end = received_.find(SYNC);
    std::string bytes = received_.substr(0, end);
    // The marker goes as well, and bytes after it are left for the next call. If it never came,
    // everything is dropped.
    received_.erase(0, end == std::string::npos ? end : end + SYNC.size());
    return bytes;
  }

  // Rows and columns count from 0. Only the first character of the cell is returned, so a
  // combining mark drawn over it does not show here.
  std::string glyph(int row, int column) {
    std::lock_guard<std::mutex> lock(mutex_);
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return utf8(cell.chars[0]);
  }
  std::string rowText(int row, int from, int count) {
    std::string text;
    // glyph() takes the lock for each cell; the mutex is not recursive, so it must not be held
    // around this loop.
    for (int column = from; column < from + count; ++column) text += glyph(row, column);
    return text;
  }
  // Colour indexes (0-15) of a cell; -1 for the terminal's default colour.
  std::pair<int, int> colours(int row, int column) {
    std::lock_guard<std::mutex> lock(mutex_);
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    auto index = [](const VTermColor& c) { return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1; };
    return {index(cell.fg), index(cell.bg)};
  }
  std::pair<int, int> cursor() {
    std::lock_guard<std::mutex> lock(mutex_);
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
  }
  int linesScrolledOff() {
    std::lock_guard<std::mutex> lock(mutex_);
    return linesScrolledOff_;
  }
  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The kernel's size, which the console asks for, and the emulator's own must change together,
    // or the two would disagree on where lines end.
    ioctl(master_, TIOCSWINSZ, &size);
    std::lock_guard<std::mutex> lock(mutex_);
    vterm_set_size(vt_, rows, columns);
  }
  termios mode() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

 private:
  // An operating system command closed by BEL: the emulator consumes it without drawing anything
  // or moving the cursor.
  static constexpr std::string_view SYNC = "\x1b]777;sync\x07";

  // Encodes one code point of up to three bytes, that is below 0x10000: U+20AC gives E2 82 AC. An
  // empty cell holds 0 and reads as a space, so blank areas compare equal to spaces.
  static std::string utf8(uint32_t c) {
    std::string out;
    if (c == 0) return " ";
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
  }

  // Runs on the reader thread until the pty closes: draws what arrives, keeps the raw bytes and
  // sends back the emulator's answers.
  void pump() {
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      vterm_input_write(vt_, buffer, static_cast<std::size_t>(count));
      received_.append(buffer, static_cast<std::size_t>(count));
      char answer[256];
      // The answer is taken out of the emulator even when it is not to be sent; otherwise it would
      // stay queued and go out with a later one.
      const std::size_t answerLength = vterm_output_read(vt_, answer, sizeof answer);
      if (answer_ && answerLength > 0) [[maybe_unused]]
        ssize_t ignored = ::write(master_, answer, answerLength);
      changed_.notify_all();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  bool answer_ = true;
  int linesScrolledOff_ = 0;
};

// Writes bytes of the console's own 8-bit character set, so each byte of text is one cell,
// whatever the terminal's encoding.
void write(Console& console, const std::string& text, std::uint16_t row, std::uint16_t column, std::uint8_t attribute) {
  console.writeCells(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()), row,
                     column, attribute);
}

// The search goes on one character after each match, so overlapping matches count too.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TerminalConsoleTest : public testing::Test {
 protected:
  EmulatedTerminal terminal;
  // Declared after terminal, so it is opened on a living pty and destroyed before the pty is
  // closed.
  std::unique_ptr<Console> console = openTerminalConsole(terminal.slave(), "xterm");

  void beginFullScreen() {
    ASSERT_TRUE(console->available());
    console->beginFullScreen();
    // Discards the sequences that enter the full screen, so that a test's next take() returns only
    // what its own calls sent.
    terminal.take();
  }
};

TEST_F(TerminalConsoleTest, EveryByteIsDrawnAsItsGlyphNeverAsAControlCode) {
  beginFullScreen();
  // The s suffix keeps the whole literal, the zero byte in its middle included; a plain char
  // pointer would end there.
  const std::string bytes = "\x11\x18\x19\x1A\x1B\xC4\xF0\x0D\x0A\x07\x08\x00\xFF\x7F"s;
  write(*console, bytes, 3, 5, 0x07);
  console->flush();
  terminal.take();
  // The set includes carriage return, line feed, bell and backspace, which would move the cursor
  // or sound if sent as they are. 0x00 and 0xFF are both drawn as blanks.
  EXPECT_EQ(terminal.rowText(3, 5, 14), "◄↑↓→←─‐♪◙•◘  ⌂");
  // The 14 cells fill columns 5 to 18; the neighbours on both sides must be untouched.
  EXPECT_EQ(terminal.glyph(3, 4), " ");
  EXPECT_EQ(terminal.glyph(3, 19), " ");
  EXPECT_EQ(terminal.cursor(), std::make_pair(0, 0));
}

TEST_F(TerminalConsoleTest, PcColoursBecomeAnsiColours) {
  beginFullScreen();
  struct Case {
    std::uint8_t attribute;
    int foreground;
    int background;
  };
  // The low four bits are the foreground, bits 4 to 6 the background. PC colours have blue in bit
  // 0 and red in bit 2, ANSI the reverse: 0x1F is white on PC blue 1, which is ANSI 4, and 0x04 is
  // ANSI 1.
  const Case cases[] = {
      {0x1F, 15, 4}, {0x04, 1, 0}, {0x07, 7, 0}, {0x5F, 15, 5}, {0x0B, 14, 0}, {0x03, 6, 0},  {0x4F, 15, 1},
      {0x2F, 15, 2}, {0x70, 0, 7}, {0x78, 8, 7}, {0x0E, 11, 0}, {0x61, 4, 3},  {0x9F, 15, 4},  // bit 3 of the background is blink, not a colour
  };
  std::uint16_t column = 0;
  for (const Case& c : cases) write(*console, "x", 2, column++, c.attribute);
  console->flush();
  const std::string sent = terminal.take();
  // Bright foregrounds are sent as 90 to 97 and backgrounds as 40 to 47, so 15 on 4 is 97;44.
  EXPECT_NE(sent.find("97;44m"), std::string::npos);
  for (std::uint16_t i = 0; i < column; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(terminal.colours(2, i), std::make_pair(cases[i].foreground, cases[i].background));
  }
}

TEST_F(TerminalConsoleTest, ColoursAreSentOnlyWhenTheyChange) {
  beginFullScreen();
  write(*console, "ab", 1, 0, 0x1F);
  write(*console, "cd", 1, 2, 0x1F);
  write(*console, "e", 1, 4, 0x4F);
  write(*console, "f", 2, 0, 0x4F);
  console->flush();
  const std::string sent = terminal.take();
  // A colour sequence ends in "m", cursor moves do not, and the text has no such letter. Two are
  // expected: one for the four cells in 0x1F, one for the two in 0x4F, although the last of these
  // is on another row.
  EXPECT_EQ(count(sent, "m"), 2u) << testing::PrintToString(sent);
  EXPECT_EQ(terminal.rowText(1, 0, 5), "abcde");
  EXPECT_EQ(terminal.colours(2, 0), std::make_pair(15, 1));
}

TEST_F(TerminalConsoleTest, WritesDoNotMoveTheCursor) {
  beginFullScreen();
  // The drawing has to move the terminal's real cursor to reach the cells; after the flush it must
  // stand again where the console was told to put it.
  console->setCursor(5, 10);
  write(*console, "far away", 20, 60, 0x07);
  write(*console, "row zero", 0, 0, 0x0F);
  console->flush();
  terminal.take();
  EXPECT_EQ(terminal.rowText(20, 60, 8), "far away");
  EXPECT_EQ(terminal.cursor(), std::make_pair(5, 10));
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  console->getCursor(row, column);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 10);
}

TEST_F(TerminalConsoleTest, OnlyChangedCellsAreSentAgain) {
  beginFullScreen();
  write(*console, "ABCDEFGH", 1, 0, 0x07);
  console->flush();
  terminal.take();

  write(*console, "ABCDEFGH", 1, 0, 0x07);  // unchanged: nothing to send
  console->flush();
  EXPECT_EQ(terminal.take(), "");

  write(*console, "AXCDEYGH", 1, 0, 0x07);  // two cells on one row, cursor back at the top left
  console->flush();
  // Sequences count from 1, the grid from 0, so column 1 of row 1 is 2;2. After X the cursor is at
  // column 2 and Y belongs at 5, hence a move of three to the right; the last sequence returns to
  // the top left.
  EXPECT_EQ(terminal.take(), "\x1b[2;2HX\x1b[3CY\x1b[H");

  write(*console, "Y", 1, 5, 0x1F);  // same glyph, new colour
  console->flush();
  // A cell is compared by glyph and colour together, so the unchanged letter is sent again with
  // its new colour.
  EXPECT_EQ(terminal.take(), "\x1b[2;6H\x1b[97;44mY\x1b[H");
  EXPECT_EQ(terminal.rowText(1, 0, 8), "AXCDEYGH");
}

TEST_F(TerminalConsoleTest, FullScreenUsesTheAlternateScreenAndLeavesItAsFound) {
  terminal.print("shell line\r\n");
  beginFullScreen();
  // Full screen turns off echo, line buffering and signal keys, so keys reach the program one at a
  // time and undisplayed.
  EXPECT_EQ(terminal.mode().c_lflag & (ECHO | ICANON | ISIG), 0u);
  write(*console, "editor", 0, 0, 0x5F);
  console->flush();
  terminal.take();
  EXPECT_EQ(terminal.rowText(0, 0, 6), "editor");

  console->endFullScreen();
  terminal.take();
  EXPECT_EQ(terminal.rowText(0, 0, 10), "shell line");
  EXPECT_NE(terminal.mode().c_lflag & ECHO, 0u);

  // Here the full screen is left by restore() alone, without endFullScreen(), and the shell's
  // screen and terminal mode must come back the same way.
  console->beginFullScreen();
  console->restore();
  console->restore();  // a second restore changes nothing
  terminal.take();
  EXPECT_EQ(terminal.rowText(0, 0, 10), "shell line");
  EXPECT_NE(terminal.mode().c_lflag & (ECHO | ICANON), 0u);
}

TEST_F(TerminalConsoleTest, InlineDrawingLeavesTheCursorToStandardOutput) {
  ASSERT_TRUE(console->available());
  terminal.print("abc");
  write(*console, "picture", 4, 2, 0x1F);
  console->flush();
  // Printed after the drawing at row 4, this must continue right after "abc": the flush has to
  // return the cursor and the colours to what standard output had.
  terminal.print("def");
  terminal.take();
  EXPECT_EQ(terminal.rowText(0, 0, 6), "abcdef");
  EXPECT_EQ(terminal.colours(0, 4), std::make_pair(-1, -1));  // standard output keeps its colours
  EXPECT_EQ(terminal.rowText(4, 2, 7), "picture");
  EXPECT_EQ(terminal.cursor(), std::make_pair(0, 6));

  console->setCursor(6, 0);  // sends the cells before it and moves at once
  write(*console, "late", 5, 0, 0x07);
  // No flush is called for "late"; the cursor move itself has to send it.
  console->setCursor(7, 0);
  terminal.take();
  EXPECT_EQ(terminal.rowText(5, 0, 4), "late");
  EXPECT_EQ(terminal.cursor(), std::make_pair(7, 0));
}

TEST_F(TerminalConsoleTest, CursorRowComesFromTheTerminalAndTypedKeysAreKept) {
  ASSERT_TRUE(console->available());
  terminal.print("one\r\ntwo\r\nthree");
  terminal.take();
  // Keys typed before the terminal's answer; no echo of them, as if they came during the query.
  termios quiet = terminal.mode();
  // With echo on, the typed bytes would be drawn and move the cursor, and the position checked
  // below would be wrong.
  quiet.c_lflag &= ~(ECHO | ICANON);
  ASSERT_EQ(tcsetattr(terminal.slave(), TCSANOW, &quiet), 0);
  // The arrow key starts with the same ESC [ as the cursor report, so the console must tell the
  // two apart in one stream of input.
  terminal.type("q\x1b[A");
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  console->getCursor(row, column);
  // The third line is row 2 counted from 0, and "three" leaves the cursor at column 5.
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 5);
  EXPECT_EQ(terminal.mode().c_lflag, quiet.c_lflag);  // the terminal is back as it was

  // The keys that arrived ahead of the report must come out of readKey in the order typed.
  KeyStroke key;
  ASSERT_TRUE(console->readKey(key));
  EXPECT_EQ(key.charByte, 'q');
  ASSERT_TRUE(console->readKey(key));
  EXPECT_EQ(key.scan, 0x48);
}

TEST_F(TerminalConsoleTest, CursorRowWithoutAnAnswerIsTheLastRow) {
  terminal.answerQueries(false);
  ASSERT_TRUE(console->available());
  std::uint16_t row = 0;
  // Starts at 7 so that the 0 expected below can only come from the call.
  std::uint16_t column = 7;
  console->getCursor(row, column);
  // With 25 rows the last is 24.
  EXPECT_EQ(row, 24);
  EXPECT_EQ(column, 0);
}

TEST_F(TerminalConsoleTest, InlineScrollOfTheWholeScreenFeedsTheScrollback) {
  ASSERT_TRUE(console->available());
  terminal.print("top line\r\n");
  write(*console, "row three", 3, 0, 0x07);
  console->setCursor(20, 4);
  // The region is the whole 25 by 80 screen. Three lines leave at the top, row 3 becomes row 0,
  // and rows 22 to 24 are blank, the first of which is written next.
  console->scrollUp(0, 0, 24, 79, 3, ' ', 0x00);
  write(*console, "row twenty-two", 22, 0, 0x07);
  console->flush();
  terminal.take();
  EXPECT_EQ(terminal.linesScrolledOff(), 3);
  EXPECT_EQ(terminal.rowText(0, 0, 9), "row three");
  EXPECT_EQ(terminal.rowText(22, 0, 14), "row twenty-two");
  EXPECT_EQ(terminal.cursor(), std::make_pair(20, 4));  // the scroll does not move the cursor

  console->restore();  // the lines the grid moved are not sent again
  // The scroll and the flush have already brought the terminal in line with the grid, so restore()
  // finds nothing to draw.
  EXPECT_EQ(terminal.take(), "");
}

TEST_F(TerminalConsoleTest, FullScreenScrollRedrawsFromTheGrid) {
  beginFullScreen();
  write(*console, "first", 0, 0, 0x07);
  write(*console, "second", 1, 0, 0x07);
  console->scrollUp(0, 0, 24, 79, 1, ' ', 0x00);
  console->flush();
  terminal.take();
  // In full screen the same scroll must not push lines into the user's scrollback; the changed
  // cells are drawn anew instead.
  EXPECT_EQ(terminal.linesScrolledOff(), 0);
  EXPECT_EQ(terminal.rowText(0, 0, 6), "second");
  // Blank cells must be drawn over the old "second" as well, not only the new text in its place.
  EXPECT_EQ(terminal.rowText(1, 0, 6), "      ");
}

TEST_F(TerminalConsoleTest, KeysAreReadRawAndDecoded) {
  beginFullScreen();
  // Ctrl+C followed by F12 with modifier 3. The modifier is one more than a bit mask in which Alt
  // is 2, so 3 means Alt alone.
  terminal.type("\x03\x1b[24;3~");
  KeyStroke key;
  ASSERT_TRUE(console->readKey(key));  // Ctrl+C is a key, not a signal
  EXPECT_EQ(key.charByte, 0x03);
  ASSERT_TRUE(console->readKey(key));
  EXPECT_EQ(key.scan, 0x8C);
  EXPECT_EQ(key.shiftState, STATE_ALT);

  // Escape alone is also the first byte of longer sequences, so the console has to report it as a
  // key when nothing follows.
  terminal.type("\x1b");
  ASSERT_TRUE(console->readKey(key));
  EXPECT_EQ(key.charByte, 0x1B);
}

TEST_F(TerminalConsoleTest, WindowSizeChangeRedrawsTheWholeGrid) {
  beginFullScreen();
  write(*console, "kept", 2, 3, 0x1F);
  console->flush();
  terminal.take();
  terminal.resize(30, 100);
  // The pty is not the controlling terminal of the test process, so the kernel sends it no signal
  // for the new size; the test raises it itself.
  raise(SIGWINCH);
  // Gives readKey something to return; the redraw has to be done by the time it does.
  terminal.type("k");
  KeyStroke key;
  ASSERT_TRUE(console->readKey(key));
  EXPECT_EQ(key.charByte, 'k');
  const std::string sent = terminal.take();
  // The old contents are cleared before the grid is drawn again, as a terminal may rearrange its
  // lines on a size change.
  EXPECT_NE(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(terminal.rowText(2, 3, 4), "kept");
  EXPECT_EQ(terminal.colours(2, 3), std::make_pair(15, 4));
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
  console->getSize(rows, columns);
  EXPECT_EQ(rows, 30);
  EXPECT_EQ(columns, 100);
}

// Space that a larger window adds looks like the rest of the cleared screen (black, as the editor
// clears it), not the terminal's default colours; after a smaller window too.
TEST_F(TerminalConsoleTest, GrownWindowIsClearedAsTheScreenWas) {
  beginFullScreen();
  const std::uint8_t clearing[2] = {' ', 0x00};
  // Scrolling by the full 25 rows clears the screen with attribute 0x00, black on black, which
  // differs from the emulator's default of -1.
  console->scrollUp(0, 0, 24, 79, 25, clearing[0], clearing[1]);
  write(*console, "kept", 2, 3, 0x1F);
  console->flush();
  terminal.take();
  KeyStroke key;
  // Grows, shrinks, then grows beyond the first size, so the last step adds space that the
  // shrinking had cut off as well as space that is new.
  for (const auto& [rows, columns] : {std::pair{30, 100}, std::pair{20, 70}, std::pair{40, 120}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
    terminal.resize(rows, columns);
    raise(SIGWINCH);
    terminal.type("k");
    ASSERT_TRUE(console->readKey(key));
    terminal.take();
    EXPECT_EQ(terminal.rowText(2, 3, 4), "kept");
    // The corners, the end of the row that holds text, and 24,79, the last cell of the original
    // window.
    for (const auto& [row, column] : {std::pair{0, 0}, std::pair{2, columns - 1}, std::pair{rows - 1, 0},
                                      std::pair{rows - 1, columns - 1}, std::pair{24, 79}}) {
      // A position outside the current size is skipped: 24,79 does not exist in 20 by 70.
      if (row >= rows || column >= columns) continue;
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
      EXPECT_EQ(terminal.colours(row, column), std::make_pair(0, 0));
      EXPECT_EQ(terminal.glyph(row, column), " ");
    }
  }
}

// In a locale that is not UTF-8 the terminal gets the glyphs in the locale's set, lines in its
// own line-drawing set (double lines as single) and '?' for the rest; never a byte 0x80..0x9F,
// which an 8-bit terminal takes as a control.
TEST(TerminalConsoleCharsetTest, LinesInTheLineDrawingSetAndNoEightBitControls) {
  for (const char* terminalType : {"xterm", "linux", "tmux-256color", "rxvt-unicode"}) {
    SCOPED_TRACE(terminalType);
    EmulatedTerminal terminal(25, 80, false);
    std::unique_ptr<Console> console = openTerminalConsole(terminal.slave(), terminalType, "ANSI_X3.4-1968");
    ASSERT_TRUE(console->available());
    console->beginFullScreen();
    terminal.take();
    // In the line-drawing set the letters q and x stand for lines, so the console must switch back
    // to the normal set before it sends them as text.
    write(*console, "\xDA\xC4\xC4\xBFqx", 2, 10, 0x1F);
    // 0x82 is a letter that ASCII lacks and must become '?', while the bars around it still go out
    // as lines.
    write(*console, "\xB3\x82 \xB3", 3, 10, 0x1F);
    write(*console, "\xC8\xCD\xCD\xBCqx", 4, 10, 0x1F);
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    write(*console, every, 10, 0, 0x07);
    write(*console, "end", 13, 16, 0x07);  // right after the 256 cells: 3 rows and 16 columns
    console->flush();
    const std::string sent = terminal.take();
    EXPECT_EQ(terminal.rowText(2, 10, 6), "┌──┐qx");
    EXPECT_EQ(terminal.rowText(3, 10, 4), "│? │");
    EXPECT_EQ(terminal.rowText(4, 10, 6), "└──┘qx");
    EXPECT_EQ(terminal.rowText(13, 16, 3), "end");
    // Cell n of the run holds byte n, so "A", 65, is at column 65, and 15 letters reach the end of
    // the 80-column row.
    EXPECT_EQ(terminal.rowText(10, 65, 26 - 11), "ABCDEFGHIJKLMNO");
    // Checks the bytes sent and not the screen, since a control byte might leave no trace there.
    for (unsigned char b : sent) ASSERT_LT(b, 0x80) << "an 8-bit byte was sent";
  }
}

TEST(TerminalConsoleCharsetTest, Latin1GlyphsGoOutInLatin1) {
  EmulatedTerminal terminal(25, 80, false);
  std::unique_ptr<Console> console = openTerminalConsole(terminal.slave(), "xterm", "ISO-8859-1");
  ASSERT_TRUE(console->available());
  console->beginFullScreen();
  terminal.take();
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  // Puts every byte value on the screen, so that those whose glyph Latin-1 lacks are tried too.
  write(*console, every, 10, 0, 0x07);
  write(*console, "\x82\x81\xE1\x9C", 2, 0, 0x07);  // é ü ß £
  console->flush();
  const std::string sent = terminal.take();
  // The console's bytes and the locale's differ for the same letters: é is 0x82 in the grid and
  // 0xE9 in Latin-1.
  EXPECT_NE(sent.find("\xE9\xFC\xDF\xA3"), std::string::npos);
  for (unsigned char b : sent) ASSERT_FALSE(b >= 0x80 && b <= 0x9F) << "C1 control " << int(b) << " was sent";
}

TEST(TerminalConsoleHangUpTest, ReadKeyReportsTheEndOfInput) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::unique_ptr<Console> console = openTerminalConsole(slave, "xterm");
  ASSERT_TRUE(console->available());
  ::close(master);
  KeyStroke key;
  // With the master end closed the slave reads as hung up; readKey must return false and not wait
  // for a key.
  EXPECT_FALSE(console->readKey(key));
  // Destroyed while the descriptor it was given is still open, so whatever it does to the terminal
  // on closing does not reach a reused number.
  console.reset();
  ::close(slave);
}

TEST(TerminalConsoleHangUpTest, NoTerminalMeansNotAvailable) {
  std::unique_ptr<Console> console = openTerminalConsole(-1, "xterm");
  EXPECT_FALSE(console->available());
}

}  // namespace

// Characters beyond code page 850 each take one cell: a wide one as a stand-in, a combining mark
// on a dotted circle, so that the cell after each is where the grid says it is.
TEST(TerminalConsoleUnicodeTest, EveryCharacterTakesOneColumn) {
  EmulatedTerminal terminal;
  std::unique_ptr<Console> console = openTerminalConsole(terminal.slave(), "xterm");
  ASSERT_TRUE(console->available());
  console->beginFullScreen();
  terminal.take();
  // Seven characters for columns 10 to 16: two letters, a wide character, a combining mark, a
  // zero-width joiner, the euro sign and x.
  const std::u32string text = U"\u0439\u03C9\u4E2D\u0301\u200D\u20ACx";
  console->writeText(text.data(), static_cast<std::uint16_t>(text.size()), 2, 10, 0x07);
  console->flush();
  const std::string sent = terminal.take();
  EXPECT_EQ(terminal.rowText(2, 10, 4), "йω□◌");
  // The joiner has become a replacement character in column 14, and x stands in column 16, so none
  // of the odd characters before it shifted the row.
  EXPECT_EQ(terminal.rowText(2, 14, 3), "�€x");
  // rowText gives only a cell's first character, the circle, so the mark itself is looked for in
  // the bytes sent.
  EXPECT_NE(sent.find("\xE2\x97\x8C\xCC\x81"), std::string::npos) << "the mark is sent after its dotted circle";
  EXPECT_EQ(sent.find("\xE4\xB8\xAD"), std::string::npos) << "the wide character is not sent";
}

// In an 8-bit set a character the set holds goes out as its byte, any other as '?'.
TEST(TerminalConsoleUnicodeTest, EightBitSetsGetTheirByteOrAStandIn) {
  struct Case {
    const char* codeset;
    std::u32string text;
    std::string bytes;
  };
  // Each set holds one character of its text: й is 0xCA in KOI8-R, ω is 0xF9 in ISO-8859-7, and
  // ASCII has only the q. A combining mark becomes a single '?', with no dotted circle.
  const Case cases[] = {
      {"KOI8-R", U"\u0439\u03C9\u00E9", "\xCA??"},
      {"ISO-8859-7", U"\u0439\u03C9\u0301", "?\xF9?"},
      {"ANSI_X3.4-1968", U"\u0439\u4E2Dq", "??q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    EmulatedTerminal terminal(25, 80, false);
    std::unique_ptr<Console> console = openTerminalConsole(terminal.slave(), "xterm", c.codeset);
    ASSERT_TRUE(console->available());
    console->beginFullScreen();
    terminal.take();
    console->writeText(c.text.data(), static_cast<std::uint16_t>(c.text.size()), 2, 10, 0x07);
    console->flush();
    // The colour sequence of attribute 0x07 comes right before the text, so matching both together
    // fixes where the text begins.
    EXPECT_NE(terminal.take().find("\x1b[0;37;40m" + c.bytes), std::string::npos);
  }
}
