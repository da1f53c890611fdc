// The Layout Editor end to end in a real terminal (tmux): keys typed as a user types them, the
// saved file's bytes, and the terminal back in its normal mode afterwards.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "editor_test_support.h"
#include "support/test_support.h"
#include "support/tmux_session.h"
#include "unicode_layout_fixture.h"

namespace {

constexpr std::size_t SLOT_Q = 12;  // picture position 14, one Down from the first key

TEST(EditorTmux, EditsAndSavesACopyThenRestoresTheTerminal) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  TempDir dir;
  const std::string original = fixtureLayoutBytes();
  writeFileBytes(dir / "copy.kbd", original);
  const std::string command = "cd '" + dir.path().string() + "' && '" + builtFile("bin/typewarp").string() +
                              "' /Edit copy.kbd; echo \"status=$?\"; " +
                              "printf 'flags='; stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(isig|icanon|echo)$' | " +
                              "tr '\\n' ' '; echo";
  TmuxSession session(command, {"XDG_RUNTIME_DIR=" + dir.path().string()});
  ASSERT_TRUE(session.started());
  // The title row: the program's name, then the file's.
  ASSERT_TRUE(session.waitForAll({"Layout Editor", "copy.kbd"})) << session.capture();
  EXPECT_EQ(session.capture().find("Redefines the typing keys"), std::string::npos) << "not on the alternate screen";

  session.sendKeys({"Down", "Space", "Enter", "End", "Enter", "F2"});
  ASSERT_TRUE(session.waitFor("Alt+Ctrl")) << session.capture();
  session.sendKeys({"F1"});
  ASSERT_TRUE(session.waitFor("Press the key combination that")) << session.capture();
  session.sendKeys({"F5"});
  ASSERT_TRUE(session.waitFor("NOT")) << session.capture();
  session.sendKeys({"C-M-F12"});
  ASSERT_TRUE(session.waitFor("Control+Alt+F12")) << session.capture();
  session.sendKeys({"y"});
  ASSERT_TRUE(session.waitFor("Ctrl+Alt+")) << session.capture();
  session.sendKeys({"Escape"});
  ASSERT_TRUE(session.waitFor("Do you want to save the changes?")) << session.capture();
  session.sendKeys({"y"});

  ASSERT_TRUE(session.waitForExit().has_value()) << session.capture();
  const std::string screen = session.capture();
  EXPECT_NE(screen.find("status=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("flags=isig icanon echo"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Redefines the typing keys"), std::string::npos) << "normal screen not back:\n" << screen;
  EXPECT_EQ(screen.find("Layout Editor"), std::string::npos) << "alternate screen not left:\n" << screen;

  std::string expected = original;
  std::memcpy(expected.data(), "copy.kbd\0\0\0\0\0\0\0", LAYOUT_NAME_SIZE);
  expected[FILE_ALTUPPER] = ALTUPPER_CTRL;
  expected[FILE_SWITCH_SHIFTS] = SWITCH_CTRL | SWITCH_ALT;
  expected[FILE_SWITCH_SCAN] = 0x58;
  expected[fileCapsLock(SLOT_Q)] = 0;
  expected[fileChar(SLOT_Q, KEYTYPE_LOWER)] = '\xFF';
  EXPECT_EQ(readFileBytes(dir / "copy.kbd"), expected);
}

// 80 x 24, the size most terminals open with: the help lines on the last two rows, the selected
// character named in the title bar, and a source edited and saved.
TEST(EditorTmux, WorksOn80x24) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  writeFileBytes(dir / "ru.layout", unicodeSource());
  const std::string command = "cd '" + dir.path().string() + "' && '" + builtFile("bin/typewarp").string() +
                              "' /Edit ru.layout; echo \"status=$?\"; sleep 60";
  TmuxSession session(command, {"XDG_RUNTIME_DIR=" + dir.path().string(), "LC_ALL=C.UTF-8"}, 80, 24);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("TAB: Select KeyType")) << session.capture();
  session.sendKeys({"Down"});
  ASSERT_TRUE(session.waitFor("U+0439 CYRILLIC SMALL LETTER SHORT I")) << session.capture();
  const std::string screen = session.capture();
  EXPECT_EQ(screen.substr(0, screen.find('\n')).find(" U+0439 CYRILLIC SMALL LETTER SHORT I"), 0u) << screen;
  // capture-pane drops the rows' trailing blanks.
  EXPECT_NE(screen.find("ESC: QUIT\n Space: TOGGLE CapsLock"), std::string::npos) << screen;
  EXPECT_NE(screen.find("─────────────┘\n ↑↓←→"), std::string::npos) << "a row between picture and help:\n" << screen;

  session.sendKeys({"DC", "Escape"});
  ASSERT_TRUE(session.waitFor("Do you want to save the changes?")) << session.capture();
  session.sendKeys({"y"});
  ASSERT_TRUE(session.waitFor("status=")) << session.capture();
  EXPECT_NE(session.capture().find("status=0"), std::string::npos) << session.capture();
  const std::string saved = readFileBytes(dir / "ru.layout");
  EXPECT_NE(saved.find("\nAD01   none   Й      ж"), std::string::npos) << saved;
}

// Another program appends to the source while it is edited: the save is refused with why, the
// editor stays, and the edits are saved under a new name; the other program's line stays.
TEST(EditorTmux, SaveOverAChangedSourceRefusedThenSavedUnderANewName) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  writeFileBytes(dir / "ru.layout", unicodeSource());
  const std::string command = "cd '" + dir.path().string() + "' && '" + builtFile("bin/typewarp").string() +
                              "' /Edit ru.layout; echo \"status=$?\"; sleep 60";
  TmuxSession session(command, {"XDG_RUNTIME_DIR=" + dir.path().string(), "LC_ALL=C.UTF-8"});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("TAB: Select KeyType")) << session.capture();
  { std::ofstream(dir / "ru.layout", std::ios::app) << "\n# OTHER\n"; }
  session.sendKeys({"Down", "DC", "Escape"});
  ASSERT_TRUE(session.waitFor("Do you want to save the changes?")) << session.capture();
  session.sendKeys({"y"});
  ASSERT_TRUE(session.waitFor("ru.layout was changed by another program since it was read")) << session.capture();
  EXPECT_NE(session.capture().find("Cannot open ru.layout for write"), std::string::npos) << session.capture();
  session.sendKeys({"s"});
  ASSERT_TRUE(session.waitFor("New name: ru.layout")) << session.capture();
  session.sendKeys(std::vector<std::string>(9, "BSpace"));
  session.sendText("ru2.layout");
  session.sendKeys({"Enter"});
  ASSERT_TRUE(session.waitFor("status=")) << session.capture();
  EXPECT_NE(session.capture().find("status=0"), std::string::npos) << session.capture();
  EXPECT_EQ(readFileBytes(dir / "ru.layout"), unicodeSource() + "\n# OTHER\n");
  EXPECT_NE(readFileBytes(dir / "ru2.layout").find("\nAD01   none   Й      ж"), std::string::npos);
}

// A tmux server of its own, inside another session's pane; killed at the end.
struct InnerTmux {
  std::string socket = "typewarp-inner-" + std::to_string(getpid());
  ProcessResult run(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"tmux", "-L", socket};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/env", words);
  }
  ~InnerTmux() { run({"kill-server"}); }
};

// A tmux client in a locale that is not UTF-8 (LC_ALL=C, no -u; TMUX unset, else a nested client
// takes its outer one's UTF-8), running the editor in its own pane, itself in a pane of the test's
// tmux. The editor draws its lines with the terminal's line-drawing set, which reaches the user's
// terminal as such (a UTF-8 glyph would come out as '_'), sends no byte above 0x7F, and the
// SwitchKey dialog stores the key pressed (Shift+F9, as tmux sends it).
TEST(EditorTmux, ClientWithoutUtf8SeesLinesFromTheLineDrawingSet) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  TempDir dir;
  writeFileBytes(dir / "copy.kbd", fixtureLayoutBytes());
  const std::string sent = (dir / "sent").string();
  InnerTmux inner;
  // The editor starts once its pane's output is being recorded.
  const std::string editor = "while [ ! -e sent ]; do sleep 0.05; done; '" + builtFile("bin/typewarp").string() +
                             "' /Edit copy.kbd; echo status=$? > status";
  const std::string command = "cd '" + dir.path().string() + "' && env -u TMUX LC_ALL=C tmux -L " + inner.socket +
                              " -f /dev/null new-session \"" + editor + "\"";
  // One row more than the editor needs: the inner tmux's status line.
  TmuxSession session(command, {"XDG_RUNTIME_DIR=" + dir.path().string()}, 80, 26);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(waitUntil([&] {
    return inner.run({"pipe-pane", "-O", "cat > '" + sent + "'"}).status == 0;
  })) << "the inner tmux did not start";
  EXPECT_EQ(inner.run({"list-clients", "-F", "#{client_utf8}"}).out, "0\n");
  // tmux shows cells of the line-drawing set by their VT100 letters: l q k corners and line. The
  // title row is drawn first: the screen is waited for down to the frame's bottom line.
  const std::string box = "         lqqqqk";  // the selected key's box
  const std::string bottom = "m" + std::string(32, 'q') + "v" + std::string(28, 'q') + "v" + std::string(16, 'q') + "j";
  ASSERT_TRUE(session.waitForAll({"Layout Editor", box, "\n" + bottom + "\n"})) << session.capture();
  const std::string screen = session.capture();
  EXPECT_NE(screen.find(box), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n" + bottom + "\n"), std::string::npos) << screen;  // the frame's bottom line

  session.sendKeys({"F1"});
  ASSERT_TRUE(session.waitFor("Press the key combination that")) << session.capture();
  session.sendKeys({"S-F9"});
  ASSERT_TRUE(session.waitFor("Shift+F9")) << session.capture();
  session.sendKeys({"y"});
  session.sendKeys({"Escape"});
  ASSERT_TRUE(session.waitFor("Do you want to save the changes?")) << session.capture();
  session.sendKeys({"y"});
  // The file exists from when the shell opens it, before its line is in.
  EXPECT_TRUE(waitUntil([&] { return readFileBytes(dir / "status").ends_with("\n"); }));
  EXPECT_EQ(readFileBytes(dir / "status"), "status=0\n");

  const std::string saved = readFileBytes(dir / "copy.kbd");
  ASSERT_EQ(saved.size(), 306u);
  EXPECT_EQ(saved[FILE_SWITCH_SHIFTS], SWITCH_SHIFT);
  EXPECT_EQ(saved[FILE_SWITCH_SCAN], 0x43);
  const std::string bytes = readFileBytes(sent);
  EXPECT_NE(bytes.find("Layout Editor"), std::string::npos);
  for (unsigned char b : bytes) ASSERT_LT(b, 0x80) << "a byte above 0x7F was sent";
}

}  // namespace
