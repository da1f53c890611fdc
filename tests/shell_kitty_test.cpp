// typewarp-shell with a test playing the terminal on a pty of its own: the kitty keyboard protocol
// probe answered, not answered, or answered as a legacy terminal, and key reports translated.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "layout/layout_record.h"
#include "support/test_support.h"

namespace {

constexpr std::size_t SLOT_Y = 17;
constexpr std::string_view PROBE = "\x1b[?u\x1b[c";
constexpr std::string_view PUSH_FLAGS = "\x1b[>29u";
constexpr std::string_view POP_FLAGS = "\x1b[<1u";
constexpr std::string_view DEVICE_ATTRIBUTES = "\x1b[?62;22c";

// typewarp-shell on a pty whose master side the test reads and writes as the terminal.
class PlayedTerminal {
 public:
  PlayedTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(master_);
      for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> args;
      for (const std::string& arg : arguments) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(slave);
  }
  ~PlayedTerminal() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  void send(std::string_view bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Reads until what the program wrote holds text (from the last match on); false after 5 s.
  bool waitFor(std::string_view text, int timeoutMs = 5000) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
      const std::size_t at = seen_.find(text, searchFrom_);
      if (at != std::string::npos) {
        searchFrom_ = at + text.size();
        return true;
      }
      pollfd wait{master_, POLLIN, 0};
      if (poll(&wait, 1, 10) > 0) {
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return seen_.find(text, searchFrom_) != std::string::npos;
        seen_.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return false;
  }
  // Reads to the end and returns the exit status.
  int finish() {
    waitFor("\x01never\x01", 5000);
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return status_;
  }
  const std::string& seen() const { return seen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string seen_;
  std::size_t searchFrom_ = 0;
};

class ShellKitty : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "runtime");
    chmod((dir_ / "runtime").c_str(), 0700);
    std::string layout = readFileBytes(builtFile("layouts/TYPEWARP.KBD"));
    layout[sizeof(LayoutHeader) + SLOT_Y * sizeof(KeyRecord) + 2] = 'z';  // y types z
    writeFileBytes(dir_ / "z.kbd", layout);
    ASSERT_EQ(runTypewarp({"z.kbd"}, environment(), dir_.path()).status, 0);
  }
  std::vector<std::string> environment() const {
    return {"XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "TERM=xterm"};
  }
  std::unique_ptr<PlayedTerminal> start() {
    return std::make_unique<PlayedTerminal>(
        std::vector<std::string>{builtFile("bin/typewarp-shell").string(), "--",
                                 builtFile("tests/shell_hex_child").string(), (dir_ / "keys.log").string()},
        environment());
  }
  std::string log() { return readFileBytes(dir_ / "keys.log"); }
  // Waits until the log holds text.
  bool logHas(const std::string& text) {
    for (int waited = 0; waited < 5000; waited += 20) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  TempDir dir_;
};

TEST_F(ShellKitty, KeyReportsTranslatedAndFlagsRestored) {
  auto terminal = start();
  ASSERT_TRUE(terminal->waitFor(PROBE)) << terminal->seen();
  terminal->send("\x1b[?0u");
  terminal->send(DEVICE_ATTRIBUTES);
  ASSERT_TRUE(terminal->waitFor(PUSH_FLAGS)) << terminal->seen();
  ASSERT_TRUE(terminal->waitFor("ready"));
  terminal->send("\x1b[121u");  // y
  EXPECT_TRUE(logHas("7a\n"));
  terminal->send("\x1b[121;65u");  // y with Caps Lock on
  EXPECT_TRUE(logHas("59\n"));     // its Upper, Y
  terminal->send("\x1b[99;5u");    // Ctrl+C
  EXPECT_TRUE(logHas("03\n"));
  terminal->send("\x1b[100;5u");  // Ctrl+D ends the child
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

TEST_F(ShellKitty, SilentTerminalDoesNotHang) {
  auto terminal = start();
  ASSERT_TRUE(terminal->waitFor(PROBE));
  // No answer at all: the session starts in legacy mode after a short wait. An answer that comes
  // late is not passed on to the child.
  ASSERT_TRUE(terminal->waitFor("ready", 3000));
  terminal->send("\x1b[?0u\x1b[?62;22cy");
  EXPECT_TRUE(logHas("7a\n"));
  EXPECT_EQ(log(), "7a\n");
  terminal->send("\x04");
  EXPECT_EQ(terminal->finish(), 0);
}

}  // namespace
