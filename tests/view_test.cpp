// The /View command: its text lines, where the picture goes, scrolling, and the output without
// a console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "cli/resident_commands.h"
#include "console/console_io.h"
#include "console/picture.h"
#include "console/view.h"
#include "layout/resident_binding.h"
#include "picture_fixture.h"
#include "resident/typewarp_resident.h"
#include "support/test_support.h"
#include "text/cp850.h"

namespace {

LayoutHeader makeHeader(const std::string& name, std::uint8_t altUpperMode, std::uint8_t shifts, std::uint8_t scan) {
  LayoutHeader header;
  std::memset(&header, 0, sizeof header);
  std::memcpy(header.name, name.data(), std::min(name.size(), sizeof header.name));
  header.altUpperMode = altUpperMode;
  header.switchKeyShifts = shifts;
  header.switchKeyScan = scan;
  return header;
}

const LayoutHeader US_HEADER = makeHeader("US", ALTUPPER_SHIFT, SWITCH_CTRL | SWITCH_ALT, 0x58);
const std::string US_LINES = "Layout   : US\nSwitchKey: Ctrl+Alt+F12\nAltUpper : Alt+Shift\n";

// Bytes written to standard output so far (it is a file while captured).
long long stdoutBytes() {
  struct stat info;
  return fstat(fileno(stdout), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// A memory console that notes what standard output held when the view asked for the cursor and
// when it flushed the console, and where the cursor stood then.
class RecordingConsole : public MemoryConsole {
 public:
  using MemoryConsole::MemoryConsole;
  void getCursor(std::uint16_t& row, std::uint16_t& column) override {
    stdoutAtGetCursor = stdoutBytes();
    MemoryConsole::getCursor(row, column);
  }
  void flush() override {
    ++flushes;
    stdoutAtFlush = stdoutBytes();
    cursorAtFlush = cursorRow();
  }
  long long stdoutAtGetCursor = -1;
  long long stdoutAtFlush = -1;
  int flushes = 0;
  int cursorAtFlush = -1;
};

// A console that is not there: every video service fails.
class AbsentConsole : public MemoryConsole {
 public:
  using MemoryConsole::MemoryConsole;
  bool available() override { return false; }
};

class View : public ::testing::Test {
 protected:
  // Runs showLayout with standard output captured; returns what was printed.
  std::string showCaptured(const LayoutHeader& header, const KeyTable& table) {
    StdoutCapture captured;
    showLayout(view, header, table);
    return captured.text();
  }

  ProgramState program;  // the working copies the view fills, and the exit status
  LayoutView view{program.layout};
};

TEST_F(View, TextLines) {
  struct Case {
    const char* what;
    LayoutHeader header;
    std::string lines;
  };
  const Case cases[] = {
      {"Ctrl+Alt, Alt+Shift", US_HEADER, US_LINES},
      {"Alt+Ctrl keeps its blank", makeHeader("US", ALTUPPER_CTRL, SWITCH_ALT, 0x57),
       "Layout   : US\nSwitchKey: Alt+F11\nAltUpper : Alt+Ctrl \n"},
      {"any non-zero mode is Alt+Shift", makeHeader("Deutsch", 2, SWITCH_SHIFT, 0x3B),
       "Layout   : Deutsch\nSwitchKey: Shift+F1\nAltUpper : Alt+Shift\n"},
      {"always Ctrl, Alt, Shift", makeHeader("X", 255, 0x07, 0x3F),
       "Layout   : X\nSwitchKey: Ctrl+Alt+Shift+F5\nAltUpper : Alt+Shift\n"},
      {"bits 3..7 are not shown", makeHeader("X", 1, 0xF8 | SWITCH_CTRL, 0x44),
       "Layout   : X\nSwitchKey: Ctrl+F10\nAltUpper : Alt+Shift\n"},
      {"a key code is no scan code", makeHeader("X", 1, SWITCH_CTRL, 0x85), "Layout   : X\nAltUpper : Alt+Shift\n"},
      {"no key at all", makeHeader("X", 0, 0, 0x00), "Layout   : X\nAltUpper : Alt+Ctrl \n"},
      {"empty name", makeHeader("", 1, SWITCH_ALT, 0x3C), "Layout   : \nSwitchKey: Alt+F2\nAltUpper : Alt+Shift\n"},
      {"code page 850 name as UTF-8",
       makeHeader("Fran\x87"
                  "ais \x82t\x82",
                  1, SWITCH_ALT, 0x3C),
       "Layout   : Français été\nSwitchKey: Alt+F2\nAltUpper : Alt+Shift\n"},
      {"control bytes as glyphs", makeHeader("\x1B[2J\x07\x0D", 1, SWITCH_ALT, 0x3C),
       "Layout   : ←[2J•♪\nSwitchKey: Alt+F2\nAltUpper : Alt+Shift\n"},
      {"never beyond byte 14", makeHeader("ABCDEFGHIJKLMNO", 1, SWITCH_ALT, 0x3C),
       "Layout   : ABCDEFGHIJKLMN\nSwitchKey: Alt+F2\nAltUpper : Alt+Shift\n"},
  };
  const KeyTable table = fixtureKeyTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMemoryConsole console;
    EXPECT_EQ(showCaptured(c.header, table), c.lines + "\n");
    EXPECT_EQ(std::memcmp(&program.layout.workHeader, &c.header, sizeof program.layout.workHeader), 0);
  }
}

// The picture starts at the cursor's row, or at R - 15 after scrolling the whole screen up.
TEST_F(View, PictureAtTheCursorScrollingWhenShort) {
  struct Case {
    std::uint16_t rows, cursor, top;
  };
  const std::string firstLine = cp850ToUtf8(pictureRows[0]);
  const std::string lastLine = cp850ToUtf8(pictureRows[PICTURE_LINES - 1]);
  for (const Case& c : {Case{25, 3, 3}, Case{25, 10, 10}, Case{25, 20, 10}, Case{25, 24, 10}, Case{50, 49, 35}}) {
    SCOPED_TRACE(testing::Message() << c.cursor << " of " << c.rows);
    RecordingConsole console(c.rows, 80);
    Console* previous = installConsole(&console);
    // The text lines printed just above the cursor, and a mark on the top row.
    writeAt("AltUpper : Alt+Shift", c.cursor - 1, 0, 0x07);
    writeAt("top", 0, 70, 0x1E);
    console.setCursor(c.cursor, 0);
    const std::string out = showCaptured(US_HEADER, fixtureKeyTable());
    installConsole(previous);

    const std::uint16_t scrolled = c.cursor - c.top;
    EXPECT_EQ(view.picture.pictureTopRow, c.top);
    EXPECT_EQ(console.rowText(c.top - 1).substr(0, 20), "AltUpper : Alt+Shift");
    EXPECT_EQ(console.rowText(c.top).substr(2, firstLine.size()), firstLine);
    EXPECT_EQ(console.rowText(c.top + 12).substr(2, lastLine.size()), lastLine);
    EXPECT_EQ(console.cursorRow(), c.top + 13);
    EXPECT_EQ(console.cursorColumn(), 0);
    if (scrolled == 0) {
      EXPECT_EQ(console.rowText(0).substr(70, 3), "top");
    } else {
      // The mark went up and off; the freed rows below the picture are blank, black on black.
      EXPECT_EQ(console.rowText(0).find("top"), std::string::npos);
    }
    for (std::uint16_t row = c.top + 13; row < c.rows; ++row) {
      EXPECT_EQ(console.rowText(row), std::string(80, ' '));
      if (scrolled > 0) {
        EXPECT_EQ(console.rowAttributes(row), std::string(160, '0'));
      }
    }
    // Standard output was flushed before the cursor was read; the console was flushed with the
    // cursor in place before the final newline was written.
    EXPECT_EQ(out, US_LINES + "\n");
    EXPECT_EQ(console.stdoutAtGetCursor, static_cast<long long>(US_LINES.size()));
    EXPECT_EQ(console.flushes, 1);
    EXPECT_EQ(console.stdoutAtFlush, static_cast<long long>(US_LINES.size()));
    EXPECT_EQ(console.cursorAtFlush, c.top + 13);
  }
}

TEST_F(View, PictureOnScreenGoldenAndAttributes) {
  ScopedMemoryConsole console;
  console->setCursor(3, 0);
  showCaptured(US_HEADER, fixtureKeyTable());
  EXPECT_EQ(compareWithGolden("view_screen.txt", console->screenText()), "");
  // Light grey throughout, CapsLock marks red on black (slot 12, the Q key, position 14).
  const KeyPlace& q = keyPlaces[14];
  EXPECT_EQ(console->attributeAt(3 + q.rowOffset, q.column + 3), 0x04);
  EXPECT_EQ(console->attributeAt(3 + q.rowOffset, q.column), 0x07);
  EXPECT_EQ(console->attributeAt(3, 2), 0x07);
  const KeyTable table = fixtureKeyTable();
  EXPECT_EQ(std::memcmp(&program.layout.workKeyTable, &table, sizeof table), 0);
}

// Without a usable console the picture comes as text rows on standard output, between the
// three lines and the final newline.
TEST_F(View, WithoutConsoleThePictureIsText) {
  struct Case {
    const char* what;
    bool available;
    std::uint16_t rows;
  };
  for (const Case& c : {Case{"no console", false, 25}, Case{"fewer than 15 rows", true, 14}}) {
    SCOPED_TRACE(c.what);
    AbsentConsole absent(c.rows, 80);
    MemoryConsole shortScreen(c.rows, 80);
    MemoryConsole& console = c.available ? shortScreen : static_cast<MemoryConsole&>(absent);
    Console* previous = installConsole(&console);
    const std::string out = showCaptured(US_HEADER, fixtureKeyTable());
    EXPECT_EQ(installedConsole(), &console);
    installConsole(previous);
    EXPECT_EQ(out.substr(0, US_LINES.size()), US_LINES);
    EXPECT_EQ(compareWithGolden("view_text.txt", out), "");
    EXPECT_EQ(console.cellsWritten(), 0u);
    EXPECT_EQ(console.cursorRow(), 0);
  }
}

// A console on which standard output is not shown (it goes to a file or a pipe).
class ElsewhereConsole : public MemoryConsole {
 public:
  using MemoryConsole::MemoryConsole;
  bool showsStandardOutput() override { return false; }
};

// Standard output elsewhere: the picture follows the lines there, as text; nothing is drawn.
TEST_F(View, RedirectedOutputTakesThePictureAsText) {
  ElsewhereConsole console(25, 80);
  const ScopedConsole installed(&console);
  EXPECT_EQ(compareWithGolden("view_text.txt", showCaptured(US_HEADER, fixtureKeyTable())), "");
  EXPECT_EQ(console.cellsWritten(), 0u);
}

// A console narrower than the picture: refused before anything is printed or drawn, with the
// reason on standard error; as text elsewhere, the width does not matter.
TEST_F(View, NarrowConsoleRefused) {
  MemoryConsole narrow(20, 60);
  {
    const ScopedConsole installed(&narrow);
    testing::internal::CaptureStderr();
    StdoutCapture captured;
    EXPECT_FALSE(showLayout(view, US_HEADER, fixtureKeyTable()));
    EXPECT_EQ(captured.text(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/View needs a terminal of 80 columns; this one has 60.\n");
    EXPECT_EQ(narrow.cellsWritten(), 0u);
  }
  ElsewhereConsole elsewhere(20, 60);
  const ScopedConsole installed(&elsewhere);
  EXPECT_EQ(compareWithGolden("view_text.txt", showCaptured(US_HEADER, fixtureKeyTable())), "");
}

// Points the resident library's state at a folder for the lifetime of the object.
class RuntimeFolder {
 public:
  explicit RuntimeFolder(const std::filesystem::path& path) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    hadValue_ = saved != nullptr;
    if (hadValue_) saved_ = saved;
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  }
  ~RuntimeFolder() {
    if (hadValue_) {
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  bool hadValue_ = false;
  std::string saved_;
};

// The whole command against the resident library, its state in a private folder.
TEST_F(View, ViewLayoutReadsTheResidentLayout) {
  TempDir runtime;
  const RuntimeFolder folder(runtime.path());

  ScopedMemoryConsole console;
  StdoutCapture notLoaded;
  viewLayout(program);
  EXPECT_EQ(notLoaded.text(), "Typewarp is not loaded.\nYou must run typewarp to load the redefined layout first.\n");
  EXPECT_EQ(program.commandStatus, 1);
  EXPECT_EQ(console->cellsWritten(), 0u);

  program.commandStatus = 0;
  const KeyTable table = fixtureKeyTable();
  // Loaded as the load command does it, through the bound addresses (naming V1 and V2 here
  // would give this program copies of its own).
  std::memcpy(sharedHeader, &US_HEADER, sizeof *sharedHeader);
  std::memcpy(sharedTable, &table, sizeof *sharedTable);
  ASSERT_EQ(F1(0), 0u);
  std::memset(sharedHeader, 0, sizeof *sharedHeader);  // the view must read the library's state
  std::memset(sharedTable, 0, sizeof *sharedTable);
  console->setCursor(3, 0);
  StdoutCapture loaded;
  viewLayout(program);
  EXPECT_EQ(loaded.text(), US_LINES + "\n");
  EXPECT_EQ(program.commandStatus, 0);
  EXPECT_EQ(std::memcmp(&program.layout.workKeyTable, &table, sizeof table), 0);
  EXPECT_EQ(compareWithGolden("view_screen.txt", console->screenText()), "");
  F2(0);
}

// The built program with no terminal: the picture comes as text after the three lines; a
// layout that is not loaded is reported with exit status 1.
TEST_F(View, CommandWithoutTerminal) {
  TempDir dir;
  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + dir.path().string()};
  for (const char* option : {"/View", "-v"}) {
    SCOPED_TRACE(option);
    const ProcessResult result = runTypewarp({option}, environment);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    const std::string notLoaded =
        "Typewarp is not loaded.\nYou must run typewarp to load the redefined layout first.\n";
    ASSERT_GE(result.out.size(), notLoaded.size());
    EXPECT_EQ(result.out.substr(result.out.size() - notLoaded.size()), notLoaded);
  }

  const KeyTable table = fixtureKeyTable();
  std::string file(reinterpret_cast<const char*>(&US_HEADER), sizeof US_HEADER);
  file.append(reinterpret_cast<const char*>(&table), sizeof table);
  writeFileBytes(dir / "US.KBD", file);
  ASSERT_EQ(runTypewarp({"US.KBD"}, environment, dir.path()).status, 0);
  const ProcessResult result = runTypewarp({"/V"}, environment);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::size_t lines = result.out.find("Layout   : ");
  ASSERT_NE(lines, std::string::npos) << result.out;
  EXPECT_EQ(compareWithGolden("view_text.txt", result.out.substr(lines)), "");
}

}  // namespace
