// typewarp-shell's relay under faults and signals, on a terminal the test plays: the terminal
// going away during a flood, a command that closed its terminal, a held Esc and keys during
// output, a stop and continue, keys for a command that reads none, and the trace file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell_played_fixture.h"
#include "support/patterns.h"

namespace {

// What the master side holds unread when a writer on the other side waits for room.
constexpr int TERMINAL_FULL = 4000;

// A process's state letter (R, S, T, Z, ...), or 0 when there is no such process.
char processState(int pid) {
  const std::string stat = readFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

bool processGone(int pid) {
  const char state = processState(pid);
  return state == 0 || state == 'Z';
}

// A process's peak resident memory in KiB (VmHWM).
long peakKiB(int pid) {
  std::istringstream status(readFileBytes("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::string hex(std::string_view bytes) {
  std::string text;
  char digits[3];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    text += digits;
  }
  return text;
}

bool rawMode(int master) {
  termios mode{};
  tcgetattr(master, &mode);
  return (mode.c_lflag & (ICANON | ECHO)) == 0;
}

class ShellRelay : public PlayedShell {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The pid a command wrote into a file, or 0 while there is none.
  static int pidIn(const std::string& file) {
    int pid = 0;
    std::istringstream(readFileBytes(file)) >> pid;
    return pid;
  }
  std::size_t logLines() {
    const std::string text = log();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(ShellRelay, TerminalGoneDuringAFloodHangsUpTheCommandAndLeavesWith129) {
  auto terminal = start({"sh", "-c", "echo $$ > " + path("pid") + "; exec yes"});
  ASSERT_TRUE(terminal->drainUntil([&] { return pidIn(path("pid")) > 0; }));
  const int child = pidIn(path("pid"));
  // Not read any more: the relay's writes wait for room, then fail when the terminal goes.
  ASSERT_TRUE(waitUntil([&] {
    int pending = 0;
    ioctl(terminal->master(), FIONREAD, &pending);
    return pending >= TERMINAL_FULL;
  }));
  terminal->hangUp();
  const std::optional<int> status = terminal->waitExit(20000);
  ASSERT_TRUE(status.has_value()) << "the relay did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 129);
  EXPECT_TRUE(waitUntil([&] { return processGone(child); }));
}

// A terminal that stopped reading while the command floods it: a terminating signal ends the
// session all the same (after at most a bounded wait for the terminal, or at a second signal),
// with the terminal's mode restored.
TEST_F(ShellRelay, TerminatingSignalsEndTheSessionWhileTheTerminalReadsNothing) {
  for (const int signals : {1, 2}) {
    auto terminal = start({"sh", "-c", "exec yes"});
    ASSERT_TRUE(waitUntil([&] {
      int pending = 0;
      ioctl(terminal->master(), FIONREAD, &pending);
      return pending >= TERMINAL_FULL;
    }));
    ASSERT_TRUE(rawMode(terminal->master()));
    for (int i = 0; i < signals; ++i) kill(terminal->pid(), i == 0 ? SIGTERM : SIGINT);
    const std::optional<int> status = terminal->waitExitUnread(30000);
    ASSERT_TRUE(status.has_value()) << signals << " signal(s): the relay did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << signals;
    EXPECT_FALSE(rawMode(terminal->master())) << signals;
  }
}

TEST_F(ShellRelay, SignalsServedAfterTheCommandClosedItsTerminal) {
  const std::string trace = path("trace");
  auto terminal = start({"sh", "-c", "exec 0<&- 1>&- 2>&-; echo $$ > " + path("pid") + "; exec sleep 60"},
                        {"TYPEWARP_SHELL_TRACE=" + trace});
  ASSERT_TRUE(waitUntil([&] { return pidIn(path("pid")) > 0; }));
  // Once the relay has seen the end of the pty (not asserted: the trace only times the signal).
  waitUntil([&] { return readFileBytes(trace).find("terminal closed") != std::string::npos; });
  ASSERT_TRUE(rawMode(terminal->master()));
  kill(terminal->pid(), SIGTERM);
  const std::optional<int> status = terminal->waitExit(20000);  // the command would sleep for 60 s
  ASSERT_TRUE(status.has_value()) << "SIGTERM was not served";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 129);  // the command's: SIGHUP ended it
  EXPECT_FALSE(rawMode(terminal->master()));
}

TEST_F(ShellRelay, HeldEscExpiresWhileTheCommandWrites) {
  // The command writes without a pause from when the file go exists, and logs the keys it reads.
  const std::string go = path("go");
  const std::vector<std::string> child = hexChild();
  auto terminal = start(
      {"sh", "-c", "(while [ ! -e " + go + " ]; do sleep 0.01; done; exec yes .) & exec " + child[0] + " " + child[1]});
  ASSERT_TRUE(terminal->waitFor("ready"));
  writeFileBytes(go, "");
  ASSERT_TRUE(terminal->waitFor(".\n"));
  terminal->send("\x1b");
  EXPECT_TRUE(terminal->drainUntil([&] { return log() == "1b\n"; })) << log();
  terminal->send("y");
  EXPECT_TRUE(terminal->drainUntil([&] { return log() == "1b\n7a\n"; })) << log();  // y, not Alt+y
}

// Keys typed while the command floods output reach it translated and in order, the SwitchKey
// among them; what the session writes for them (the title) reaches the terminal whole amid it.
TEST_F(ShellRelay, KeysAndTheSwitchKeyDuringAFlood) {
  const std::string go = path("go");
  const std::vector<std::string> child = hexChild();
  auto terminal = start(
      {"sh", "-c", "(while [ ! -e " + go + " ]; do sleep 0.01; done; exec yes .) & exec " + child[0] + " " + child[1]},
      {}, {"--title"});
  ASSERT_TRUE(terminal->waitFor("ready"));
  writeFileBytes(go, "");
  ASSERT_TRUE(terminal->waitFor(".\n"));
  terminal->send("y");
  EXPECT_TRUE(terminal->drainUntil([&] { return log() == "7a\n"; })) << log();
  terminal->send("\x1b[20;2~y");  // Shift+F9, the layout's SwitchKey, then y as it is
  EXPECT_TRUE(terminal->hasSeen("\x1b]2;typewarp-shell: off\x07"));
  EXPECT_TRUE(terminal->drainUntil([&] { return log() == "7a\n79\n"; })) << log();
}

TEST_F(ShellRelay, RawModeBackAfterAStopAndContinue) {
  auto terminal = start();
  ASSERT_TRUE(terminal->waitFor("ready"));
  kill(terminal->pid(), SIGSTOP);
  ASSERT_TRUE(waitUntil([&] { return processState(terminal->pid()) == 'T'; }));
  // Meanwhile the shell had the terminal, in its own mode.
  termios mode{};
  tcgetattr(terminal->master(), &mode);
  mode.c_lflag |= ICANON | ECHO;
  tcsetattr(terminal->master(), TCSANOW, &mode);
  kill(terminal->pid(), SIGCONT);
  EXPECT_TRUE(waitUntil([&] { return rawMode(terminal->master()); }));
  terminal->send("y");
  EXPECT_TRUE(logHas("7a\n"));
  terminal->send("\x04");
  EXPECT_EQ(terminal->finish(), 0);
  const std::string& seen = terminal->seen();
  EXPECT_EQ(seen.find('y', seen.find("ready") + 5), std::string::npos) << "echoed: " << seen;
}

TEST_F(ShellRelay, KeysForACommandThatReadsNoneAreBounded) {
  constexpr long OFFERED = 16L << 20;
  constexpr long HELD_AT_MOST = 2L << 20;
  auto terminal = start({"sh", "-c", "stty raw -echo; echo ready; exec sleep 60"});
  ASSERT_TRUE(terminal->waitFor("ready"));
  const long startKiB = peakKiB(terminal->pid());
  // A paste as fast as the relay takes it, until it has taken nothing for two seconds.
  const int master = terminal->master();
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  terminal->send("\x1b[200~");
  const std::string chunk(65536, 'x');
  long taken = 0;
  while (taken < OFFERED) {
    const ssize_t n = write(master, chunk.data(), chunk.size());
    if (n > 0) {
      taken += n;
      continue;
    }
    pollfd room{master, POLLOUT, 0};
    if (poll(&room, 1, 2000) <= 0) break;
  }
  EXPECT_LT(taken, HELD_AT_MOST);
  // What the relay grew by, whatever it needed at the start (more under the sanitizers).
  EXPECT_LT((peakKiB(terminal->pid()) - startKiB) * 1024, HELD_AT_MOST + (4L << 20));
}

// The session keeps bracketed paste on with the terminal while it runs and turns it off on the
// way out, also when a signal ends it; a paste is never typed, and reaches the child between
// its markers only where the child asked.
TEST_F(ShellRelay, PastesAreNeverTypedAndWrappedOnlyWhereAsked) {
  struct Case {
    const char* childOption;
    const char* pasteLogged;
    int endSignal;  // 0: Ctrl+D ends the child
  };
  for (const Case& c : {Case{"--no-paste", "797a\n", 0}, Case{"", "1b5b3230307e797a1b5b3230317e\n", SIGUSR1}}) {
    std::filesystem::remove(dir_ / "keys.log");
    std::vector<std::string> command = hexChild();
    if (c.childOption[0] != '\0') command.push_back(c.childOption);
    auto terminal = start(command);
    ASSERT_TRUE(terminal->waitFor("\x1b[?2004h")) << terminal->seen();
    ASSERT_TRUE(terminal->waitFor("ready")) << terminal->seen();
    terminal->send("\x1b[200~yz\x1b[201~");
    EXPECT_TRUE(terminal->drainUntil([&] { return log() == c.pasteLogged; })) << c.childOption << log();
    terminal->send("y");
    const std::string typed = std::string(c.pasteLogged) + "7a\n";
    EXPECT_TRUE(terminal->drainUntil([&] { return log() == typed; })) << c.childOption << log();
    if (c.endSignal != 0) {
      kill(terminal->pid(), c.endSignal);
    } else {
      terminal->send("\x04");
    }
    EXPECT_TRUE(terminal->waitFor("\x1b[?2004l")) << c.childOption << hex(terminal->seen());
    ASSERT_TRUE(terminal->waitExit(20000).has_value());
  }
}

TEST_F(ShellRelay, TraceHoldsReadsWritesAndDecisions) {
  const std::string trace = path("trace");
  auto terminal = start({}, {"TYPEWARP_SHELL_TRACE=" + trace});
  ASSERT_TRUE(terminal->waitFor("ready"));
  const std::string osc = "\x1b]11;rgb:0000/0000/0000\x07";
  const std::string paste = "\x1b[200~yz\x1b[201~";
  const std::string switchKey = "\x1b[20;2~";  // Shift+F9, the layout's SwitchKey
  for (const std::string& keys : {std::string("y"), std::string("\x1b"), osc, paste, switchKey + "y"}) {
    const std::size_t lines = logLines();
    terminal->send(keys);
    ASSERT_TRUE(waitUntil([&] { return logLines() > lines; })) << hex(keys);
  }
  terminal->send("\x04");
  EXPECT_EQ(terminal->finish(), 0);
  const std::string text = readFileBytes(trace);
  const std::vector<std::string> expected{"from-terminal 79",
                                          "filter key 79 -> 7a",
                                          "to-child 7a",  // y types z
                                          "filter held 1b -> ",
                                          "filter byte 1b -> 1b",                              // a lone Esc, then alone
                                          "filter string " + hex(osc) + " -> " + hex(osc),     // a terminal's reply
                                          "filter paste " + hex(paste) + " -> " + hex(paste),  // pasted text
                                          "filter switchkey " + hex(switchKey) + " -> ",
                                          "filter key 79 -> 79",  // the standard layout
                                          "from-child " + hex("\x1b[?2004hready\r\n"),
                                          "to-terminal " + hex("\x1b[?2004hready\r\n"),
                                          "session exit 0"};
  for (const std::string& line : expected) {
    EXPECT_NE(text.find(" " + line + "\n"), std::string::npos) << line << "\n" << text;
  }
  // Each line: the time in seconds, the side, what happened.
  const std::string form("[0-9]+\\.[0-9]{6} (from-terminal|to-child|from-child|to-terminal|filter|session) .*");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(matchesPattern(line, form)) << line;
  // It holds what was typed: the owner's alone.
  struct stat info {};
  ASSERT_EQ(stat(trace.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ShellRelay, TraceFileIsNewAndNotPassedOn) {
  // Neither an existing file nor a symbolic link is written through; the command does not see it.
  writeFileBytes(path("existing"), "keep");
  std::filesystem::create_symlink(path("target"), path("link"));
  for (const char* name : {"existing", "link"}) {
    auto terminal = start({"true"}, {"TYPEWARP_SHELL_TRACE=" + path(name)});
    EXPECT_EQ(terminal->finish(), 1) << name;
    EXPECT_NE(terminal->seen().find("cannot create the trace file"), std::string::npos) << terminal->seen();
  }
  EXPECT_EQ(readFileBytes(path("existing")), "keep");
  EXPECT_FALSE(std::filesystem::exists(path("target")));
  auto terminal =
      start({"sh", "-c", "echo trace=${TYPEWARP_SHELL_TRACE-unset}"}, {"TYPEWARP_SHELL_TRACE=" + path("new")});
  EXPECT_TRUE(terminal->waitFor("trace=unset")) << terminal->seen();
  EXPECT_EQ(terminal->finish(), 0);
}

}  // namespace
