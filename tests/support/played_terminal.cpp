/*
 * Starts a program as leader of its own session on a new pty and plays the user at the master
 * side. Output is read only inside the waiting calls, in short polls: waitFor and hasSeen gather
 * it in seen_, while drainUntil drops it, so text drained earlier can't be found later. The wait
 * status is reaped once into waitStatus_, which later waits and the destructor consult.
 */
#include "support/played_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

constexpr int POLL_MS = 10;

}  // namespace

PlayedTerminal::PlayedTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
  // Everything the child needs is made before the fork.
  std::vector<std::string> entries = environment;
  std::vector<char*> args;
  for (const std::string& arg : arguments) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // TIOCSCTTY works only for a session leader without a controlling terminal, which setsid makes
    // of the child.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master_);
    // putenv keeps the pointer, not a copy; entries lives until execv replaces the process.
    for (std::string& entry : entries) putenv(entry.data());
    execv(args[0], args.data());
    _exit(127);
  }
  // An open slave here would keep the pty alive, and reading the master would not report the
  // program's end.
  close(slave);
}

PlayedTerminal::~PlayedTerminal() {
  // A reaped pid may already belong to another process, so it must not be killed.
  if (pid_ > 0 && !waitStatus_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PlayedTerminal::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A timeout returns true, as more may still come. False means a closed master or a failed read,
// which Linux gives with EIO once nobody holds the slave open.
bool PlayedTerminal::readOutput(int timeoutMs, bool keep) {
  if (master_ < 0) return false;
  pollfd wait{master_, POLLIN, 0};
  if (poll(&wait, 1, timeoutMs) <= 0) return true;
  char buffer[65536];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  if (keep) seen_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool PlayedTerminal::waitFor(std::string_view text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t at = seen_.find(text, searchFrom_);
    if (at != std::string::npos) {
      // The next wait starts behind this match: with "abcabc" seen, the first wait for "abc"
      // leaves 3 here, the second 6.
      searchFrom_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline || !readOutput(POLL_MS, true)) {
      return seen_.find(text, searchFrom_) != std::string::npos;
    }
  }
}

bool PlayedTerminal::hasSeen(std::string_view text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (seen_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !readOutput(POLL_MS, true)) {
      return seen_.find(text) != std::string::npos;
    }
  }
  return true;
}

bool PlayedTerminal::drainUntil(const std::function<bool()>& ready, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // After the end of output readOutput returns at once; the sleep keeps the loop from spinning.
    if (!readOutput(POLL_MS, false)) std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
  }
}

int PlayedTerminal::finish() {
  // A text not expected in the output, so that this reads on until the output ends or 5 seconds
  // pass.
  waitFor("\x01never\x01", 5000);
  const std::optional<int> status = waitExit(5000);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::optional<int> PlayedTerminal::waitExit(int timeoutMs) {
  drainUntil(
      [&] {
        int status = 0;
        // A child can be reaped only once, so a status already held is kept.
        if (!waitStatus_ && waitpid(pid_, &status, WNOHANG) == pid_) waitStatus_ = status;
        return waitStatus_.has_value();
      },
      timeoutMs);
  return waitStatus_;
}

std::optional<int> PlayedTerminal::waitExitUnread(int timeoutMs) {
  waitUntil(
      [&] {
        int status = 0;
        if (!waitStatus_ && waitpid(pid_, &status, WNOHANG) == pid_) waitStatus_ = status;
        return waitStatus_.has_value();
      },
      timeoutMs);
  return waitStatus_;
}

void PlayedTerminal::hangUp() {
  close(master_);
  // Makes readOutput return false from now on and keeps the destructor from closing the descriptor
  // twice.
  master_ = -1;
}
