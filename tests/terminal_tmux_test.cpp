// The terminal console in a real terminal (tmux): the terminal is put back on every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "support/tmux_session.h"
#include "terminal/terminal_console.h"

namespace {

constexpr const char* CHILD_VARIABLE = "TYPEWARP_TMUX_CHILD";
constexpr const char* READY = "FULL SCREEN READY";

// Inside tmux this program plays a full-screen program: alternate screen, raw keys, waiting for
// keys until a signal ends it. The variable names the file that receives its process id.
[[maybe_unused]] const bool childRun = [] {
  const char* pidFile = std::getenv(CHILD_VARIABLE);
  if (pidFile == nullptr) return false;
  Console& console = terminalConsole();
  if (!console.available()) std::_Exit(2);
  console.beginFullScreen();
  const std::string text = READY;
  console.writeCells(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()), 3, 5,
                     0x1F);
  console.flush();
  std::ofstream(pidFile) << getpid() << "\n";
  KeyStroke key;
  while (console.readKey(key)) {
  }
  std::_Exit(3);
}();

// The local-mode flags that stty reports, e.g. "isig icanon echo".
std::string localFlags(const std::string& screen) {
  const std::size_t start = screen.find("flags=[");
  const std::size_t end = screen.find(" ]", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  return screen.substr(start + 7, end - start - 7);
}

TEST(TerminalTmuxTest, TerminalIsRestoredWhenTheProgramIsTerminated) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  TempDir dir;
  const std::string pidFile = (dir / "pid").string();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The report comes in one line, so that it is whole once its end shows.
  const std::string command = "echo shell before; '" + self + "'; echo \"status=$?\"; " +
                              "echo \"flags=[$(stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(isig|icanon|echo)$' | " +
                              "tr '\\n' ' ')] reported\"; sleep 60";
  TmuxSession session(command, {std::string(CHILD_VARIABLE) + "=" + pidFile});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor(READY)) << session.capture();
  EXPECT_EQ(session.capture().find("shell before"), std::string::npos);  // the alternate screen

  // The process id is written after the screen is flushed: the screen may show first.
  ASSERT_TRUE(waitUntil([&] { return readFileBytes(pidFile).ends_with("\n"); }));
  int pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);

  // The shell stays on after the report: tmux redraws a pane whose command has ended.
  ASSERT_TRUE(session.waitFor("] reported")) << session.capture();
  const std::string screen = session.capture();
  EXPECT_NE(screen.find("status=143"), std::string::npos) << screen;  // ended by SIGTERM
  EXPECT_EQ(screen.find(READY), std::string::npos) << screen;         // alternate screen left
  EXPECT_NE(screen.find("shell before"), std::string::npos) << screen;
  EXPECT_EQ(localFlags(screen), "isig icanon echo") << screen;
}

}  // namespace
