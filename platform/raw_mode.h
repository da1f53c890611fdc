/// A terminal in raw mode and back: on request, at destruction, and before a signal that ends the
/// process ends it (bytes of the caller's written first, such as leaving the alternate screen).
#pragma once
#include <memory>
#include <span>
#include <string_view>

// What raw mode does to output: RAW passes bytes as they are (a relay); KEPT leaves output
// processing as it was (standard output shares the terminal).
enum class RawOutput { RAW, KEPT };

// A terminal in raw mode (no echo, no line editing, no signals from keys, each byte read as it
// comes) until restore() or destruction. One at a time per process: while one is raw, the signals
// of restoreTerminalOnSignals put its mode back.
class RawMode {
 public:
  explicit RawMode(RawOutput output = RawOutput::RAW);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool enter(int fd);  // false when fd's mode cannot be read or set; true at once when already raw
  void reenter();      // raw again, after someone else changed the mode (a job stopped and resumed)
  void restore();
  bool raw() const { return fd_ >= 0; }

 private:
  bool setRaw();
  struct Saved;
  std::unique_ptr<Saved> saved_;
  RawOutput output_;
  int fd_ = -1;
};

// Has each of signals (those ignored now left ignored) put the terminal back before the process
// ends by it: the bytes of setFatalExitBytes written, the raw terminal's mode restored, then
// alsoOnSignal called (nullptr: nothing more); then the signal acts as it did before. alsoOnSignal
// must be safe in a signal handler.
void restoreTerminalOnSignals(std::span<const int> signals, void (*alsoOnSignal)() = nullptr);
// What such a signal writes to fd on the way out (empty: nothing); at most 32 bytes are kept.
void setFatalExitBytes(int fd, std::string_view bytes);
