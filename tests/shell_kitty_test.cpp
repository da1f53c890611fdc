// typewarp-shell with a test playing the terminal on a pty of its own: the kitty keyboard protocol
// probe answered, not answered, or answered as a legacy terminal, and key reports translated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_played_fixture.h"

namespace {

constexpr std::string_view PROBE = "\x1b[?u\x1b[c";
constexpr std::string_view PUSH_FLAGS = "\x1b[>31u";
constexpr std::string_view POP_FLAGS = "\x1b[<1u";
constexpr std::string_view DEVICE_ATTRIBUTES = "\x1b[?62;22c";

class ShellKitty : public PlayedShell {};

TEST_F(ShellKitty, KeyReportsTranslatedAndFlagsRestored) {
  auto terminal = start();
  ASSERT_TRUE(terminal->waitFor(PROBE)) << terminal->seen();
  terminal->send("\x1b[?0u");
  terminal->send(DEVICE_ATTRIBUTES);
  ASSERT_TRUE(terminal->waitFor(PUSH_FLAGS)) << terminal->seen();
  ASSERT_TRUE(terminal->hasSeen("ready"));  // before or after the flags: the session does not wait
  terminal->send("\x1b[121u");              // y
  EXPECT_TRUE(logHas("7a\n"));
  terminal->send("\x1b[121;65u");  // y with Caps Lock on
  EXPECT_TRUE(logHas("59\n"));     // its Upper, Y
  terminal->send("\x1b[99;5u");    // Ctrl+C
  EXPECT_TRUE(logHas("03\n"));
  terminal->send("\x1b[R\x1b[1;1:3R");  // F3 as kitty 0.26 sends it, and its release
  EXPECT_TRUE(logHas("03\n1b4f52\n")) << log();
  terminal->send("\x1b[100;5u");  // Ctrl+D ends the child
  EXPECT_EQ(terminal->finish(), 0);
  EXPECT_NE(terminal->seen().find(POP_FLAGS), std::string::npos) << terminal->seen();
}

TEST_F(ShellKitty, SessionRunsBeforeTheAnswerAndTakesItWhenItComes) {
  // The command's output is relayed while the probe is unanswered (a terminal that does not answer
  // at once costs no wait); the answer, when it comes, still turns the protocol on.
  auto terminal = start();
  ASSERT_TRUE(terminal->waitFor(PROBE));
  ASSERT_TRUE(terminal->waitFor("ready")) << terminal->seen();
  terminal->send("\x1b[?0u");
  terminal->send(DEVICE_ATTRIBUTES);
  ASSERT_TRUE(terminal->waitFor(PUSH_FLAGS)) << terminal->seen();
  terminal->send("\x1b[121u");  // y
  EXPECT_TRUE(logHas("7a\n"));
  EXPECT_EQ(log(), "7a\n");       // nothing of the answer
  terminal->send("\x1b[100;5u");  // Ctrl+D
  EXPECT_EQ(terminal->finish(), 0);
  EXPECT_NE(terminal->seen().find(POP_FLAGS), std::string::npos) << terminal->seen();
}

TEST_F(ShellKitty, LegacyTerminalAnswersOnlyTheAttributes) {
  auto terminal = start();
  ASSERT_TRUE(terminal->waitFor(PROBE));
  terminal->send(DEVICE_ATTRIBUTES);
  ASSERT_TRUE(terminal->waitFor("ready"));
  terminal->send("y");
  EXPECT_TRUE(logHas("7a\n"));
  terminal->send("\x04");
  EXPECT_EQ(terminal->finish(), 0);
  EXPECT_EQ(terminal->seen().find(PUSH_FLAGS), std::string::npos);
  EXPECT_EQ(terminal->seen().find(POP_FLAGS), std::string::npos);
}

// vim turns the protocol on and off with CSI = flags ; 1 u, which changes the flags in force
// rather than pushing: the session sets its own flags again, so keys are still known afterwards.
TEST_F(ShellKitty, FlagsSetToZeroByTheChildAreSetAgain) {
  // The child changes the flags once the session has turned the protocol on (the file go).
  const std::string go = (dir_ / "go").string();
  std::vector<std::string> command{"/bin/sh", "-c"};
  command.push_back("while [ ! -e '" + go +
                    "' ]; do sleep 0.01; done; printf '\\033[=1;1u\\033[=0;1u'; exec \"$0\" \"$1\"");
  const std::vector<std::string> child = hexChild();
  command.insert(command.end(), child.begin(), child.end());
  auto terminal = start(command);
  ASSERT_TRUE(terminal->waitFor(PROBE)) << terminal->seen();
  terminal->send("\x1b[?0u");
  terminal->send(DEVICE_ATTRIBUTES);
  ASSERT_TRUE(terminal->waitFor(PUSH_FLAGS)) << terminal->seen();
  writeFileBytes(go, "");
  ASSERT_TRUE(terminal->waitFor("\x1b[=0;1u")) << terminal->seen();
  ASSERT_TRUE(terminal->waitFor("\x1b[=31;1u")) << terminal->seen();
  // The child's first output may come in the same read as the change, before the flags set again.
  ASSERT_TRUE(terminal->hasSeen("ready")) << terminal->seen();
  terminal->send("\x1b[121;65u\x1b[1;65A");  // Caps+y, Caps+Up
  EXPECT_TRUE(logHasOneOf({"59\n1b5b41\n", "591b5b41\n"})) << log();
  terminal->send("\x1b[100;5u");  // Ctrl+D
  EXPECT_EQ(terminal->finish(), 0);
  EXPECT_NE(terminal->seen().find(POP_FLAGS), std::string::npos) << terminal->seen();
}

// xterm as Debian ships it sends Alt+key as an 8-bit character: the session asks for Meta as ESC
// where the terminal says it is off, and puts it back at exit.
TEST_F(ShellKitty, MetaSendsEscapeAskedAndRestored) {
  auto terminal = start();
  ASSERT_TRUE(terminal->waitFor("\x1b[?1036$p")) << terminal->seen();
  terminal->send("\x1b[?1036;2$y");
  terminal->send(DEVICE_ATTRIBUTES);
  ASSERT_TRUE(terminal->waitFor("\x1b[?1036h")) << terminal->seen();
  ASSERT_TRUE(terminal->hasSeen("ready"));
  terminal->send("y");
  EXPECT_TRUE(logHas("7a\n"));
  EXPECT_EQ(log(), "7a\n");  // nothing of the answers
  terminal->send("\x04");
  EXPECT_EQ(terminal->finish(), 0);
  EXPECT_NE(terminal->seen().find("\x1b[?1036l"), std::string::npos) << terminal->seen();
}

TEST_F(ShellKitty, MetaAlreadySendingEscapeLeftAlone) {
  auto terminal = start();
  ASSERT_TRUE(terminal->waitFor("\x1b[?1036$p")) << terminal->seen();
  terminal->send("\x1b[?1036;1$y");
  terminal->send(DEVICE_ATTRIBUTES);
  ASSERT_TRUE(terminal->hasSeen("ready"));
  terminal->send("y");
  EXPECT_TRUE(logHas("7a\n"));
  terminal->send("\x04");
  EXPECT_EQ(terminal->finish(), 0);
  EXPECT_EQ(terminal->seen().find("\x1b[?1036h"), std::string::npos) << terminal->seen();
  EXPECT_EQ(terminal->seen().find("\x1b[?1036l"), std::string::npos) << terminal->seen();
}

TEST_F(ShellKitty, SilentTerminalDoesNotHang) {
  auto terminal = start();
  ASSERT_TRUE(terminal->waitFor(PROBE));
  // No answer at all: the session starts in legacy mode after a short wait. An answer that comes
  // late is not passed on to the child.
  ASSERT_TRUE(terminal->waitFor("ready"));
  terminal->send("\x1b[?0u\x1b[?62;22cy");
  EXPECT_TRUE(logHas("7a\n"));
  EXPECT_EQ(log(), "7a\n");
  terminal->send("\x04");
  EXPECT_EQ(terminal->finish(), 0);
}

}  // namespace
