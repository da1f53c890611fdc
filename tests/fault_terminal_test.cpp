// Terminal faults: the editor ended by SIGTERM and SIGHUP and its pane resized while editing
// (tmux), and /View on a terminal that never answers the cursor query (a pseudo-terminal of our
// own). Every time the terminal must end in its normal mode: the same tty settings as before,
// the normal screen, attributes reset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "support/patterns.h"
#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

// A layout whose keys all type 'k', named TERMFAULT.
std::string faultLayout() {
  std::string bytes(306, 'k');
  std::memset(bytes.data(), 0, 15);
  std::memcpy(bytes.data(), "TERMFAULT", 9);
  bytes[FILE_ALTUPPER] = 1;
  bytes[FILE_SWITCH_SHIFTS] = 0x03;
  bytes[FILE_SWITCH_SCAN] = 0x58;
  return bytes;
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The editor in a tmux pane, started from a shell that notes the tty settings before and after
// it, its process id and its exit status, then stays.
struct EditorPane {
  TempDir dir;
  std::unique_ptr<TmuxSession> session;

  EditorPane() {
    writeFileBytes(dir / "edit.kbd", faultLayout());
    const std::string command = "cd '" + dir.path().string() + "'; stty -g > before; '" +
                                builtFile("bin/typewarp").string() +
                                "' /Edit edit.kbd & echo $! > pid; wait $!; echo \"status=$?\" > status; "
                                "stty -g > after; echo report-done; sleep 60";
    session =
        std::make_unique<TmuxSession>(command, std::vector<std::string>{"XDG_RUNTIME_DIR=" + dir.path().string()});
  }
  // The editor's process id, once the shell has noted it (the editor may draw first).
  int pid() const {
    waitUntil([&] { return fileText(dir / "pid").ends_with("\n"); });
    int id = 0;
    std::ifstream(dir / "pid") >> id;
    return id;
  }
  // What is left of the editor once it has ended: its exit status and the terminal's modes.
  void expectNormalTerminal(const std::string& status) {
    ASSERT_TRUE(session->waitFor("report-done")) << session->capture();
    EXPECT_EQ(fileText(dir / "status"), "status=" + status + "\n");
    EXPECT_FALSE(fileText(dir / "before").empty());
    EXPECT_EQ(fileText(dir / "after"), fileText(dir / "before")) << "tty settings not restored";
    // Normal screen, cursor shown, no keypad or mouse modes left on.
    EXPECT_EQ(session->tmux({"display-message", "-p", "-t", "typewarp",
                             "#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{mouse_any_flag}"}),
              "0 1 0 0 0\n");
    // The shell's line after the editor comes in the default colours.
    const std::string coloured = session->capture(true);
    const std::size_t line = coloured.find("report-done");
    ASSERT_NE(line, std::string::npos);
    const std::size_t lineStart = coloured.rfind('\n', line) + 1;
    EXPECT_EQ(coloured.substr(lineStart, line - lineStart).find("\x1b["), std::string::npos) << coloured;
  }
};

struct SignalCase {
  int signalNumber;
  const char* status;  // the shell's status for a process ended by that signal
};

TEST(TerminalFaults, EditorEndedBySignalLeavesTheTerminalNormal) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  for (const SignalCase& kase : {SignalCase{SIGTERM, "143"}, SignalCase{SIGHUP, "129"}}) {
    SCOPED_TRACE(strsignal(kase.signalNumber));
    EditorPane pane;
    ASSERT_TRUE(pane.session->started());
    ASSERT_TRUE(pane.session->waitFor("Layout Editor")) << pane.session->capture();
    pane.session->sendKeys({"Down", "Space", "Tab"});  // an unsaved edit in raw mode
    ASSERT_TRUE(pane.session->waitFor("Upper ->")) << pane.session->capture();
    ASSERT_GT(pane.pid(), 0);
    ASSERT_EQ(kill(pane.pid(), kase.signalNumber), 0);
    pane.expectNormalTerminal(kase.status);
    EXPECT_EQ(readFileBytes(pane.dir / "edit.kbd"), faultLayout()) << "the file changed without a save";
  }
}

// Larger, smaller than 80 x 25 (keys typed meanwhile), then back: the editor's screen comes
// back exactly as it was, editing goes on, and the terminal ends normal.
TEST(TerminalFaults, PaneResizedWhileEditing) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  EditorPane pane;
  ASSERT_TRUE(pane.session->started());
  ASSERT_TRUE(pane.session->waitFor("Layout Editor")) << pane.session->capture();
  // Down, then Space marks the key's CapsLock: its row of the picture is the last drawn.
  pane.session->sendKeys({"Down", "Space"});
  ASSERT_TRUE(pane.session->waitFor("│       │k k*│")) << pane.session->capture();
  const std::string before = pane.session->capture(true);

  const auto resize = [&](int columns, int rows) {
    pane.session->tmux({"resize-window", "-t", "typewarp", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  };
  resize(100, 30);
  // The space the larger window adds is cleared in the editor's black (SGR 30;40), as a window
  // that starts large shows it, not in the terminal's default colours: see the title row's end.
  const auto grownTitle = [&] {
    const std::string grown = pane.session->tmux({"capture-pane", "-p", "-e", "-N", "-t", "typewarp"});
    return grown.substr(0, grown.find('\n'));
  };
  EXPECT_TRUE(waitUntil([&] {
    return grownTitle().find("edit.kbd\x1b[30m\x1b[40m" + std::string(20, ' ')) != std::string::npos;
  })) << grownTitle();
  EXPECT_NE(pane.session->capture().find("Layout Editor"), std::string::npos) << pane.session->capture();
  resize(60, 20);
  // Keys drawn while the terminal is too small: Right and Tab change the picture's colours.
  const std::string small = pane.session->capture(true);
  pane.session->sendKeys({"Right", "Tab"});
  EXPECT_TRUE(waitUntil([&] { return pane.session->capture(true) != small; })) << pane.session->capture();
  pane.session->sendKeys({"Left", "BTab"});
  resize(80, 25);

  EXPECT_TRUE(waitUntil([&] { return pane.session->capture(true) == before; }))
      << "after the resizes:\n"
      << pane.session->capture() << "\nbefore:\n"
      << before;

  pane.session->sendKeys({"Escape"});
  ASSERT_TRUE(pane.session->waitFor("Do you want to save the changes?")) << pane.session->capture();
  pane.session->sendKeys({"n"});
  pane.expectNormalTerminal("0");
}

// A pseudo-terminal that shows what it is sent and answers nothing, the cursor query included.
TEST(TerminalFaults, ViewOnATerminalThatNeverAnswersTheCursorQuery) {
  TempDir dir;
  const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path().string();
  writeFileBytes(dir / "FAULT.KBD", faultLayout());
  ASSERT_EQ(runTypewarp({"FAULT.KBD"}, {runtime}, dir.path()).status, 0);

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slaveName = ptsname(master);
  const winsize size{25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);  // kept open: its settings stay readable
  ASSERT_GE(slave, 0);
  termios settingsBefore{};
  tcgetattr(slave, &settingsBefore);

  const std::string program = builtFile("bin/typewarp").string();
  const auto start = std::chrono::steady_clock::now();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int tty = open(slaveName.c_str(), O_RDWR);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    putenv(const_cast<char*>(runtime.c_str()));
    putenv(const_cast<char*>("TERM=xterm"));
    execl(program.c_str(), program.c_str(), "/View", static_cast<char*>(nullptr));
    _exit(127);
  }

  std::string output;
  int wstatus = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
    }
    ended = waitpid(pid, &wstatus, WNOHANG) == pid;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
  }
  for (pollfd in{master, POLLIN, 0}; poll(&in, 1, 50) > 0;) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  termios settingsAfter{};
  tcgetattr(slave, &settingsAfter);
  close(slave);
  close(master);

  ASSERT_TRUE(ended) << "the view still waits for an answer";
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_NE(output.find("\x1b[6n"), std::string::npos) << "the cursor was not asked for";
  EXPECT_NE(output.find("Layout   : TERMFAULT"), std::string::npos) << output;
  // Placement: with no answer the cursor counts as on the last row, so the screen scrolls and
  // the picture ends above the last row; every cell addressed lies on the 80 x 25 screen.
  int top = 100, bottom = 0;
  for (const PatternGroups& move : allMatches(output, "\x1b\\[(\\d+);(\\d+)H")) {
    const int row = std::stoi(move[1]), column = std::stoi(move[2]);
    EXPECT_TRUE(row >= 1 && row <= 25 && column >= 1 && column <= 80) << move[0].substr(1);
    top = std::min(top, row);
    bottom = std::max(bottom, row);
  }
  EXPECT_EQ(top, 25 - 15 + 1) << "the picture's first line";
  EXPECT_EQ(bottom, 25 - 3 + 1) << "the picture's last line";
  EXPECT_NE(output.find("k k"), std::string::npos) << "no key cells drawn";
  EXPECT_EQ(output.find("\x1b[?1049h"), std::string::npos) << "the view draws in the normal screen";
  // The colours in force at the end, with the cursor saves (ESC 7) and restores (ESC 8) that
  // also save and restore them.
  std::string current = "\x1b[0m", saved = current;
  const std::string colourSteps =
      "\x1b"
      "7|\x1b"
      "8|\x1b\\[[0-9;]*m";
  for (const PatternGroups& match : allMatches(output, colourSteps)) {
    const std::string& step = match[0];
    if (step ==
        "\x1b"
        "7")
      saved = current;
    else if (step ==
             "\x1b"
             "8")
      current = saved;
    else
      current = step;
  }
  EXPECT_TRUE(current == "\x1b[0m" || current == "\x1b[m") << "the terminal is left with colours set";
  EXPECT_EQ(settingsAfter.c_lflag, settingsBefore.c_lflag);
  EXPECT_EQ(settingsAfter.c_iflag, settingsBefore.c_iflag);
  EXPECT_EQ(settingsAfter.c_oflag, settingsBefore.c_oflag);
  std::printf("view without a cursor report: ended after %.2f s\n", seconds);
}

}  // namespace
