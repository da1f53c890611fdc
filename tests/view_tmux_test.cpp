// /View in a real terminal (tmux): the picture drawn below the text lines at the cursor's row,
// the screen scrolled when too few rows remain, the lines alone when standard output is a file.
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

TEST(ViewTmux, PictureBelowTheLinesInTheTerminal) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path().string();
  LayoutHeader header{};
  std::memcpy(header.name, "US", 2);
  header.altUpperMode = ALTUPPER_SHIFT;
  header.switchKeyShifts = SWITCH_CTRL | SWITCH_ALT;
  header.switchKeyScan = 0x58;
  const KeyTable table = fixtureKeyTable();
  std::string file(reinterpret_cast<const char*>(&header), sizeof header);
  file.append(reinterpret_cast<const char*>(&table), sizeof table);
  writeFileBytes(dir / "US.KBD", file);
  ASSERT_EQ(runTypewarp({"US.KBD"}, {runtime}, dir.path()).status, 0);
  const std::vector<std::string> picture = splitLines(readFileBytes(sourceFile("tests/golden/picture_fixture.txt")));
  ASSERT_EQ(picture.size(), 13u);

  struct Case {
    const char* what;
    const char* before;    // shell commands run first
    const char* redirect;  // where standard output of /View goes
    int layoutRow;         // row of "Layout   : US", or -1 when it goes to the file
    int pictureRow;
    int statusRow;  // the status is printed with no newline, which would scroll once more
  };
  const Case cases[] = {
      {"room below the cursor", "", "", 4, 7, 21},
      {"cursor on the last row: scrolled", "seq 1 30;", "", 7, 10, 24},
      {"standard output to a file", "seq 1 30;", "> out.txt", -1, 10, 23},
  };
  const std::string program = quoted(builtFile("bin/typewarp").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string command = "cd " + quoted(dir.path().string()) + " && " + c.before + program + " /View " +
                                c.redirect + "; printf status=$?; sleep 60";
    TmuxSession session(command, {runtime});
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitFor("status=")) << session.capture();
    const std::vector<std::string> screen = splitLines(session.capture());
    ASSERT_GT(screen.size(), static_cast<std::size_t>(c.statusRow)) << session.capture();
    for (std::size_t line = 0; line < picture.size(); ++line) {
      EXPECT_EQ(screen[c.pictureRow + line], picture[line]) << "picture line " << line;
    }
    EXPECT_EQ(screen[c.statusRow], "status=0");
    if (c.layoutRow >= 0) {
      EXPECT_EQ(screen[c.layoutRow], "Layout   : US");
      EXPECT_EQ(screen[c.layoutRow + 2], "AltUpper : Alt+Shift");
    } else {
      EXPECT_EQ(screen[c.pictureRow - 1], "30");  // the shell's last line, just above the picture
      const std::string out = readFileBytes(dir / "out.txt");
      EXPECT_NE(out.find("Layout   : US\nSwitchKey: Ctrl+Alt+F12\nAltUpper : Alt+Shift\n\n"), std::string::npos) << out;
    }
    // CapsLock marks red on black, the rest light grey on black.
    const std::vector<std::string> colours = splitLines(session.capture(true));
    EXPECT_NE(colours[c.pictureRow + 4].find("\x1B[31m*"), std::string::npos) << colours[c.pictureRow + 4];
    EXPECT_NE(colours[c.pictureRow].find("\x1B[37m"), std::string::npos) << colours[c.pictureRow];
  }
}

}  // namespace
