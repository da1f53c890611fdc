/// Pseudo-terminals and child processes for typewarp-shell: a command started on a new pty, its
/// process group hung up when a fatal signal ends the session, signals as readable bytes, waiting
/// on fds, the trace file.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include "platform/file_io.h"

// Whether fd is a terminal.
bool isTerminal(int fd);
// A descriptor of its own for the terminal at fd, for writing, non-blocking and close-on-exec
// (fd's own, shared with the shell and its jobs, stays as it is); -1 when fd is no terminal or it
// cannot be opened again.
int openTerminalNonBlocking(int fd);

// The environment entry that marks a process as running inside a typewarp-shell session.
constexpr const char* SESSION_VARIABLE = "TYPEWARP_SHELL";

// Has the signals whose default action ends the process (those of signalPipe aside, and those
// ignored at start left ignored) put the terminal back (platform/raw_mode.h) and send SIGHUP to
// the process group of hangUpPid before the process ends by them.
void catchFatalSignals(int hangUpPid);

// A command running on a new pseudo-terminal: the master side and the child's process id.
struct PtyChild {
  int master = -1;
  int pid = -1;
};
// Starts argv[0] (searched in PATH) with argv on a new pty whose size is that of sizeFrom, with
// its environment changed by environment's entries ("NAME=value" sets NAME, "NAME" removes it).
// The master is non-blocking and close-on-exec. On failure master is -1 and error says why. A
// command that cannot be run ends the child with status 127 after a message on the pty.
PtyChild startOnPty(const std::vector<std::string>& argv, int sizeFrom, const std::vector<std::string>& environment,
                    std::string& error);
// Gives the pty the window size of terminal fd (the child gets SIGWINCH).
void copyWindowSize(int fromTerminal, int toMaster);

// The child's exit status: its own, or 128+N when signal N ended it. wait: block until it ends;
// else -1 while it runs.
int childStatus(int pid, bool wait);
// Sends signal to the child's process group and to the child.
void signalChild(int pid, int signal);

// Signals delivered as bytes (the signal number) on a pipe, for poll(): SIGWINCH, SIGCHLD,
// SIGCONT, SIGTERM, SIGHUP, SIGINT, SIGQUIT. Returns the read end, or -1.
int signalPipe();
// A pipe for waking a thread out of poll: readEnd polls readable once anything is written to
// writeEnd (both non-blocking and closed on exec). False when none can be made.
bool wakePipe(int& readEnd, int& writeEnd);
// Named signal numbers for the relay.
extern const int SIGNAL_WINCH;
extern const int SIGNAL_CHILD;
extern const int SIGNAL_CONTINUE;
extern const int SIGNAL_HANGUP;

// Waits until one of the entries is readable or writable as it asks, or timeoutMs passes (-1: no
// limit), and sets their readable and writable flags. Returns false on a time-out. An entry whose
// fd is -1 is left out.
struct PollEntry {
  int fd = -1;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;  // data, or the other end gone (read then says so)
  bool writable = false;  // room, or the other end gone (write then says so)
};
bool pollFds(std::vector<PollEntry>& entries, int timeoutMs);

// Writes all of bytes to a blocking fd; false on an error.
bool writeAllBytes(int fd, std::string_view bytes);
void closeFd(int fd);

// Creates a new file readable by its owner only (mode 0600), never through a symbolic link at its
// end or another user's on the way (foreignLinkOnPath) and never over an existing file; returns
// its fd, or -1 with error saying why.
int createPrivateFile(const std::string& path, std::string& error);
