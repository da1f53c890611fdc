// /View in a real terminal (tmux): the picture drawn below the text lines at the cursor's row,
// the screen scrolled when too few rows remain; lines and picture as text when standard output
// is a file or a pipe; a terminal narrower than the picture refused.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "picture_fixture.h"
#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The fixture's keys under the name "US", SwitchKey Ctrl+Alt+F12, AltUpper Alt+Shift.
std::string fixtureLayoutFile() {
  LayoutHeader header{};
  std::memcpy(header.name, "US", 2);
  header.altUpperMode = ALTUPPER_SHIFT;
  header.switchKeyShifts = SWITCH_CTRL | SWITCH_ALT;
  header.switchKeyScan = 0x58;
  const KeyTable table = fixtureKeyTable();
  std::string file(reinterpret_cast<const char*>(&header), sizeof header);
  return file.append(reinterpret_cast<const char*>(&table), sizeof table);
}

TEST(ViewTmux, PictureBelowTheLinesInTheTerminal) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  TempDir dir;
  const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path().string();
  writeFileBytes(dir / "US.KBD", fixtureLayoutFile());
  ASSERT_EQ(runTypewarp({"US.KBD"}, {runtime}, dir.path()).status, 0);
  const std::vector<std::string> picture = splitLines(readFileBytes(sourceFile("tests/golden/picture_fixture.txt")));
  ASSERT_EQ(picture.size(), 13u);

  struct Case {
    const char* what;
    const char* before;  // shell commands run first
    int rows;            // the terminal's
    int layoutRow;       // row of "Layout   : US"
    int pictureRow;
    int statusRow;  // the status is printed with no newline, which would scroll once more
  };
  const Case cases[] = {
      {"room below the cursor", "", 25, 4, 7, 21},
      {"cursor on the last row: scrolled", "seq 1 30;", 25, 7, 10, 24},
      {"80 x 24, cursor on the last row: scrolled", "seq 1 30;", 24, 6, 9, 23},
  };
  const std::string program = quoted(builtFile("bin/typewarp").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string command =
        "cd " + quoted(dir.path().string()) + " && " + c.before + program + " /View; printf status=$?; sleep 60";
    TmuxSession session(command, {runtime}, 80, c.rows);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitFor("status=")) << session.capture();
    const std::vector<std::string> screen = splitLines(session.capture());
    ASSERT_GT(screen.size(), static_cast<std::size_t>(c.statusRow)) << session.capture();
    for (std::size_t line = 0; line < picture.size(); ++line) {
      EXPECT_EQ(screen[c.pictureRow + line], picture[line]) << "picture line " << line;
    }
    EXPECT_EQ(screen[c.statusRow], "status=0");
    EXPECT_EQ(screen[c.layoutRow], "Layout   : US");
    EXPECT_EQ(screen[c.layoutRow + 2], "AltUpper : Alt+Shift");
    // CapsLock marks red on black, the rest light grey on black.
    const std::vector<std::string> colours = splitLines(session.capture(true));
    EXPECT_NE(colours[c.pictureRow + 4].find("\x1B[31m*"), std::string::npos) << colours[c.pictureRow + 4];
    EXPECT_NE(colours[c.pictureRow].find("\x1B[37m"), std::string::npos) << colours[c.pictureRow];
  }
}

// Standard output to a file or a pipe: the lines and the picture go there together, as text
// rows, and nothing is drawn on the terminal.
TEST(ViewTmux, RedirectedOutputGetsThePictureAsText) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  TempDir dir;
  const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path().string();
  writeFileBytes(dir / "US.KBD", fixtureLayoutFile());
  ASSERT_EQ(runTypewarp({"US.KBD"}, {runtime}, dir.path()).status, 0);
  const std::vector<std::string> picture = splitLines(readFileBytes(sourceFile("tests/golden/picture_fixture.txt")));
  const std::string program = quoted(builtFile("bin/typewarp").string());
  const std::string textRows = [&] {
    std::string rows;
    for (const std::string& line : picture) rows += line + "\n";
    return rows;
  }();

  TmuxSession toFile(
      "cd " + quoted(dir.path().string()) + " && " + program + " /View > out.txt; printf status=$?; sleep 60",
      {runtime});
  ASSERT_TRUE(toFile.started());
  ASSERT_TRUE(toFile.waitFor("status=")) << toFile.capture();
  EXPECT_EQ(splitLines(toFile.capture())[0], "status=0");
  const std::string out = readFileBytes(dir / "out.txt");
  EXPECT_NE(out.find("AltUpper : Alt+Shift\n" + textRows + "\n"), std::string::npos) << out;

  // Lines 12 and 13 of the output are picture rows 4 and 5 (after the banner's four lines and the
  // three text lines); they alone reach the screen.
  TmuxSession toPipe(
      "cd " + quoted(dir.path().string()) + " && " + program + " /View | sed -n 12,13p; printf status=$?; sleep 60",
      {runtime});
  ASSERT_TRUE(toPipe.started());
  ASSERT_TRUE(toPipe.waitFor("status=")) << toPipe.capture();
  const std::vector<std::string> screen = splitLines(toPipe.capture());
  ASSERT_GE(screen.size(), 3u);
  EXPECT_EQ(screen[0], picture[4]);
  EXPECT_EQ(screen[1], picture[5]);
  EXPECT_EQ(screen[2], "status=0");
}

// A terminal narrower than the picture would wrap it: refused with the reason, exit status 1.
TEST(ViewTmux, NarrowTerminalRefused) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  TempDir dir;
  const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path().string();
  writeFileBytes(dir / "US.KBD", fixtureLayoutFile());
  ASSERT_EQ(runTypewarp({"US.KBD"}, {runtime}, dir.path()).status, 0);
  const std::string program = quoted(builtFile("bin/typewarp").string());
  TmuxSession session("cd " + quoted(dir.path().string()) + " && " + program + " /View; printf status=$?; sleep 60",
                      {runtime}, 60, 20);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("status=")) << session.capture();
  const std::string screen = session.capture();
  EXPECT_NE(screen.find("/View needs a terminal of 80 columns; this one has 60.\nstatus=1"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Layout   :"), std::string::npos) << screen;
}

}  // namespace
