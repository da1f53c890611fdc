/// A program run on a pty whose master side the test reads and writes as the user's terminal:
/// bytes sent as keys, output read back or drained, the program's mode, process and exit status.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/waiting.h"

class PlayedTerminal {
 public:
  // Runs arguments[0] (a path) with its own session on a new 80x25 pty, environment entries
  // ("NAME=value") added.
  PlayedTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);
  ~PlayedTerminal();  // kills the program if it still runs
  PlayedTerminal(const PlayedTerminal&) = delete;
  PlayedTerminal& operator=(const PlayedTerminal&) = delete;

  int pid() const { return pid_; }
  int master() const { return master_; }
  void send(std::string_view bytes);

  // Reads until what the program wrote holds text (from the last match on); false after timeoutMs.
  bool waitFor(std::string_view text, int timeoutMs = WAIT_MS);
  // Reads until what the program wrote holds text anywhere, the last match unchanged; false
  // after timeoutMs.
  bool hasSeen(std::string_view text, int timeoutMs = WAIT_MS);
  // Reads and drops output until ready() holds; false after timeoutMs.
  bool drainUntil(const std::function<bool()>& ready, int timeoutMs = WAIT_MS);
  // Reads to the end and returns the exit status.
  int finish();
  // Drains output until the program has ended, at most timeoutMs; its wait status, if it ended.
  std::optional<int> waitExit(int timeoutMs);
  // Waits for the program to end without reading its output (a terminal that stopped reading).
  std::optional<int> waitExitUnread(int timeoutMs);
  // Closes the terminal's side: the program's terminal hangs up.
  void hangUp();
  const std::string& seen() const { return seen_; }

 private:
  // Reads what there is within timeoutMs into seen_ (keep) or nowhere; false at the end.
  bool readOutput(int timeoutMs, bool keep);

  int master_ = -1;
  int pid_ = -1;
  std::optional<int> waitStatus_;
  std::string seen_;
  std::size_t searchFrom_ = 0;
};
