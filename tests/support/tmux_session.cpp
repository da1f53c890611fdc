/*
 * Drives a private tmux server by running the tmux client once for each request and reading what
 * it prints. The constructor picks a socket name, writes a configuration file and starts the
 * session; later requests, the destructor's kill-server included, go through tmux(), which puts
 * that socket and configuration on the command line. The wait methods poll, asking tmux again for
 * the screen or the pane's state until a condition holds or the time is up.
 */
#include "support/tmux_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

const char* const SESSION = "typewarp";

// Runs a program (no shell) and returns its standard output; status gets its exit status. The
// output goes through a file: a tmux server started here keeps the descriptors it was given.
std::string runProgram(const std::vector<std::string>& argv, int* status) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when execvp fails. _exit leaves the stdio buffers copied by fork unflushed, so the
    // parent's pending output is not written twice.
    _exit(127);
  }
  int wstatus = 0;
  // A signal handled during the wait interrupts it with EINTR; the child is then still to be
  // reaped.
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (status != nullptr) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  std::string text;
  // The child wrote through a descriptor that shares this file's offset, which now stands after
  // the output.
  std::rewind(out);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);
  return text;
}

}  // namespace

bool tmuxAvailable() {
  int status = -1;
  runProgram({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(const std::string& command, const std::vector<std::string>& environment, int columns,
                         int rows) {
  static std::atomic<int> sessions{0};
  // The process id separates test programs running at once, the counter the sessions within one
  // program.
  socket_ = "typewarp-test-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
  // A configuration of its own: none of the user's, the pane kept when the command ends, and
  // commands run by /bin/sh (SHELL in the pane), whatever the user's login shell.
  char configTemplate[] = "/tmp/typewarp-tmux-XXXXXX";
  const int configFd = mkstemp(configTemplate);
  // started_ stays false here, which is how a caller learns that there is no session.
  if (configFd < 0) return;
  close(configFd);
  configFile_ = configTemplate;
  // The unnamed stream is closed at the end of this statement, so the file is complete before tmux
  // reads it.
  std::ofstream(configFile_) << "set -g remain-on-exit on\nset -g status off\nset -g default-shell /bin/sh\n";
  std::vector<std::string> arguments{"new-session",       "-d", "-s", SESSION, "-x", std::to_string(columns), "-y",
                                     std::to_string(rows)};
  for (const std::string& entry : environment) {
    arguments.push_back("-e");
    arguments.push_back(entry);
  }
  arguments.push_back(command);
  int status = -1;
  tmux(arguments, &status);
  started_ = status == 0;
}

TmuxSession::~TmuxSession() {
  tmux({"kill-server"});
  if (!configFile_.empty()) std::remove(configFile_.c_str());
}

std::string TmuxSession::tmux(const std::vector<std::string>& arguments, int* status) {
  std::vector<std::string> argv{"tmux", "-L", socket_, "-f", configFile_.empty() ? "/dev/null" : configFile_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(argv, status);
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"send-keys", "-t", SESSION};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  tmux(arguments);
}

// With -l tmux takes the text literally: "Enter" is five letters, not the key.
void TmuxSession::sendText(const std::string& text) { tmux({"send-keys", "-t", SESSION, "-l", text}); }

std::string TmuxSession::capture(bool withAttributes) {
  std::vector<std::string> arguments{"capture-pane", "-p", "-t", SESSION};
  if (withAttributes) arguments.push_back("-e");
  return tmux(arguments);
}

bool TmuxSession::waitFor(const std::string& text, int timeoutMs) {
  return waitUntil([&] { return capture().find(text) != std::string::npos; }, timeoutMs);
}

bool TmuxSession::waitForAll(const std::vector<std::string>& texts, int timeoutMs) {
  return waitForScreen(
      [&](const std::string& screen) {
        for (const std::string& text : texts) {
          if (screen.find(text) == std::string::npos) return false;
        }
        return true;
      },
      timeoutMs);
}

bool TmuxSession::waitForScreen(const std::function<bool(const std::string&)>& ready, int timeoutMs) {
  return waitUntil([&] { return ready(capture()); }, timeoutMs);
}

std::optional<int> TmuxSession::waitForExit(int timeoutMs) {
  std::optional<int> exitStatus;
  waitUntil(
      [&] {
        const std::string state = tmux({"display-message", "-p", "-t", SESSION, "#{pane_dead} #{pane_dead_status}"});
        // The reply is "1 0" once the command has ended with status 0; a living pane gives a
        // leading 0. The number starts after the two characters matched here.
        if (state.rfind("1 ", 0) != 0) return false;
        exitStatus = std::atoi(state.c_str() + 2);
        return true;
      },
      timeoutMs);
  return exitStatus;
}
