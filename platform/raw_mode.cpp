/*
 * Switches a terminal to raw mode and keeps its earlier mode in two places: the RawMode object,
 * for restore(), and a file-wide guard, for the signal handler. enter() fills the guard before
 * changing the terminal and restore() clears it only afterwards, so a signal in between still
 * finds the mode to put back. The handlers are installed separately, by restoreTerminalOnSignals.
 */
#include "platform/raw_mode.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/file_io.h"

namespace {

constexpr std::size_t FATAL_EXIT_BYTES = 32;

// What a signal's handler puts back, as plain data for the handler.
struct SignalGuard {
  volatile sig_atomic_t terminal = -1;  // the terminal in raw mode, or -1
  termios mode{};                       // its mode before
  volatile sig_atomic_t exitFd = -1;
  char exitBytes[FATAL_EXIT_BYTES] = {};
  volatile sig_atomic_t exitLength = 0;
  void (*volatile also)() = nullptr;
  struct sigaction previous[NSIG] = {};  // what the signal did before, done after the clean-up
} guard;

void putTerminalBack(int signalNumber) {
  if (guard.exitFd >= 0) writeAll(guard.exitFd, guard.exitBytes, static_cast<std::size_t>(guard.exitLength));
  if (guard.terminal >= 0) tcsetattr(guard.terminal, TCSANOW, &guard.mode);
  if (guard.also != nullptr) guard.also();
  // The earlier action goes back first, then the signal is unblocked, since it is blocked while
  // its handler runs; raise() then acts here instead of staying pending.
  sigaction(signalNumber, &guard.previous[signalNumber], nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signalNumber);
}

}  // namespace

struct RawMode::Saved {
  termios mode{};
};

RawMode::RawMode(RawOutput output) : saved_(std::make_unique<Saved>()), output_(output) {}
RawMode::~RawMode() { restore(); }

bool RawMode::enter(int fd) {
  if (fd_ >= 0) return true;
  if (tcgetattr(fd, &saved_->mode) != 0) return false;
  guard.mode = saved_->mode;
  guard.terminal = fd;
  fd_ = fd;
  if (!setRaw()) {
    guard.terminal = -1;
    fd_ = -1;
    return false;
  }
  return true;
}

void RawMode::reenter() {
  if (fd_ >= 0) setRaw();
}

bool RawMode::setRaw() {
  termios raw = saved_->mode;
  cfmakeraw(&raw);
  // cfmakeraw turns output processing off, so KEPT copies the old output flags back.
  if (output_ == RawOutput::KEPT) raw.c_oflag = saved_->mode.c_oflag;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd_, TCSANOW, &raw) == 0;
}

void RawMode::restore() {
  if (fd_ < 0) return;
  tcsetattr(fd_, TCSANOW, &saved_->mode);
  guard.terminal = -1;
  fd_ = -1;
}

void restoreTerminalOnSignals(std::span<const int> signals, void (*alsoOnSignal)()) {
  if (alsoOnSignal != nullptr) guard.also = alsoOnSignal;
  for (int signalNumber : signals) {
    // A repeated call must skip this handler: saved as the previous action, it would raise itself
    // without end.
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN ||
        current.sa_handler == putTerminalBack) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = putTerminalBack;
    sigfillset(&action.sa_mask);
    guard.previous[signalNumber] = current;
    sigaction(signalNumber, &action, nullptr);
  }
}

void setFatalExitBytes(int fd, std::string_view bytes) {
  // Zero length while the buffer changes, so a signal midway writes no mixed bytes; of 40 bytes
  // given, the first 32 are kept.
  guard.exitLength = 0;
  const std::size_t length = std::min(bytes.size(), FATAL_EXIT_BYTES);
  if (length > 0) std::memcpy(guard.exitBytes, bytes.data(), length);
  guard.exitFd = fd;
  guard.exitLength = static_cast<sig_atomic_t>(length);
}
