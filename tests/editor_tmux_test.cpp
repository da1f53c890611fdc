// The Layout Editor end to end in a real terminal (tmux): keys typed as a user types them, the
// saved file's bytes, and the terminal back in its normal mode afterwards.
#include <gtest/gtest.h>

#include "editor_test_support.h"
#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

constexpr std::size_t SLOT_Q = 12;  // picture position 14, one Down from the first key

TEST(EditorTmux, EditsAndSavesACopyThenRestoresTheTerminal) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string original = fixtureLayoutBytes();
  writeFileBytes(dir / "copy.kbd", original);
  const std::string command = "cd '" + dir.path().string() + "' && '" +
                              builtFile("bin/typewarp").string() + "' /Edit copy.kbd; echo \"status=$?\"; " +
                              "printf 'flags='; stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(isig|icanon|echo)$' | " +
                              "tr '\\n' ' '; echo";
  TmuxSession session(command, {"XDG_RUNTIME_DIR=" + dir.path().string()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Layout Editor")) << session.capture();
  EXPECT_NE(session.capture().find("copy.kbd"), std::string::npos);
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

}  // namespace
