/// A private tmux server with one 80x25 pane running a command: keys sent, screens captured,
/// for end-to-end tests of the program in a real terminal.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/waiting.h"

class TmuxSession {
 public:
  // Starts command (run by the shell) in a detached session on a private socket. The pane stays
  // when the command ends, so its last screen and exit status can be read. environment holds
  // "NAME=value" entries for the command.
  explicit TmuxSession(const std::string& command, const std::vector<std::string>& environment = {}, int columns = 80,
                       int rows = 25);
  ~TmuxSession();  // kills the server
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // Keys by tmux name ("Enter", "Escape", "F1", "C-a", "Left") or plain characters.
  void sendKeys(const std::vector<std::string>& keys);
  // Text typed as it is, each character a key.
  void sendText(const std::string& text);
  // The pane's rows; with attributes, their SGR sequences too (capture-pane -e).
  std::string capture(bool withAttributes = false);
  // Waits until the pane shows text; false when it has not after timeoutMs.
  bool waitFor(const std::string& text, int timeoutMs = WAIT_MS);
  // Waits until the pane shows every one of texts at once: a screen whose parts are drawn one after
  // another is waited for whole.
  bool waitForAll(const std::vector<std::string>& texts, int timeoutMs = WAIT_MS);
  // Waits until the pane's rows are as ready says (a screen drawn whole, not only begun).
  bool waitForScreen(const std::function<bool(const std::string&)>& ready, int timeoutMs = WAIT_MS);
  // The command's exit status once it has ended (waiting up to timeoutMs), else nothing. tmux
  // redraws a pane whose command has ended: capture what matters on screen before it ends.
  std::optional<int> waitForExit(int timeoutMs = WAIT_MS);

  // Runs tmux with arguments on this session's server; returns its standard output.
  std::string tmux(const std::vector<std::string>& arguments, int* status = nullptr);

 private:
  std::string socket_;
  std::string configFile_;
  bool started_ = false;
};

// Whether a tmux program can be run here.
bool tmuxAvailable();
