// Raw mode on a pty: what it does to the mode (output processing kept or not) and that a signal
// ending the process puts the mode back and writes the exit bytes first; an ignored signal stays
// ignored.
#include "platform/raw_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
  termios mode() const {
    termios now{};
    tcgetattr(slave, &now);
    return now;
  }
  // What the slave's side wrote, as far as it is there now.
  std::string written() const {
    std::string bytes;
    char buffer[256];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
};

bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

TEST(RawMode, OutputProcessingKeptOrNotAndTheModeGivenBack) {
  for (const RawOutput output : {RawOutput::RAW, RawOutput::KEPT}) {
    SCOPED_TRACE(output == RawOutput::RAW ? "raw output" : "output kept");
    Pty pty;
    const termios before = pty.mode();
    ASSERT_NE(before.c_oflag & OPOST, 0u);
    {
      RawMode raw(output);
      ASSERT_TRUE(raw.enter(pty.slave));
      const termios during = pty.mode();
      EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
      EXPECT_EQ(during.c_cc[VMIN], 1);
      if (output == RawOutput::KEPT) {
        EXPECT_EQ(during.c_oflag, before.c_oflag);
      } else {
        EXPECT_EQ(during.c_oflag & OPOST, 0u);
      }
      // Entering again keeps the mode saved first: the restore still gives back the original.
      EXPECT_TRUE(raw.enter(pty.slave));
      raw.restore();
      EXPECT_TRUE(sameMode(pty.mode(), before));
      EXPECT_TRUE(raw.enter(pty.slave));
    }  // destruction restores too
    EXPECT_TRUE(sameMode(pty.mode(), before));
  }
  RawMode none;
  EXPECT_FALSE(none.enter(-1));
  EXPECT_FALSE(none.raw());
}

// In a child process: raw mode on the pty, exit bytes set, the signal caught (or ignored before),
// then raised.
TEST(RawMode, SignalRestoresTheModeWritesTheExitBytesAndEndsByIt) {
  struct Case {
    int signalNumber;
    bool ignoredBefore;
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGUSR1, false}, Case{SIGUSR2, true}}) {
    SCOPED_TRACE(strsignal(c.signalNumber));
    Pty pty;
    const termios before = pty.mode();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.ignoredBefore) signal(c.signalNumber, SIG_IGN);
      RawMode raw(RawOutput::KEPT);
      if (!raw.enter(pty.slave)) _exit(2);
      setFatalExitBytes(pty.slave, "\x1b[?1049l");
      const int signals[] = {c.signalNumber};
      restoreTerminalOnSignals(signals);
      restoreTerminalOnSignals(signals);  // a second call must not make the handler its own "before"
      raise(c.signalNumber);
      _exit(raw.raw() ? 0 : 3);  // only an ignored signal gets here
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignoredBefore) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(pty.written(), "");
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.signalNumber);
      EXPECT_EQ(pty.written(), "\x1b[?1049l");
      EXPECT_TRUE(sameMode(pty.mode(), before));
    }
  }
}

}  // namespace
