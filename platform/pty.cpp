/*
 * Starts a command on a new pseudo-terminal and supplies what an event loop around it needs:
 * signals turned into bytes on a pipe, polling, size copying and the child's exit status. The
 * signal handlers share two variables with the rest: signalPipe sets the pipe's write end before
 * installing its handler, and catchFatalSignals stores the child's pid before its own are set up.
 * It therefore has to follow startOnPty, which yields that pid.
 */
#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "platform/raw_mode.h"
#include "platform/staged_file.h"

const int SIGNAL_WINCH = SIGWINCH;
const int SIGNAL_CHILD = SIGCHLD;
const int SIGNAL_CONTINUE = SIGCONT;
const int SIGNAL_HANGUP = SIGHUP;

namespace {

constexpr int EXEC_FAILED = 127;
constexpr int SIGNAL_STATUS_BASE = 128;
// signalPipe installs noteSignal for these and startOnPty resets the same list in the child, so a
// signal added here is covered in both places.
constexpr int CAUGHT_SIGNALS[] = {SIGWINCH, SIGCHLD, SIGCONT, SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Signals whose default action ends the process, besides the caught ones; the real-time signals
// too. SIGKILL cannot be caught.
constexpr int FATAL_SIGNALS[] = {SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO,
                                 SIGPWR,  SIGSYS,  SIGSTKFLT, SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGILL,  SIGSEGV};

int signalWriteEnd = -1;
// Read inside a signal handler, hence the type; -1 means that there is no child to hang up.
volatile sig_atomic_t hangUpPid = -1;

// Uses nothing but kill, which a signal handler may call. The child leads its own session, so -pid
// reaches its process group, and the second kill reaches the child even before that group exists.
// Without the test, a pid of 0 would signal this process's own group.
void hangUpChild() {
  if (hangUpPid > 0) {
    kill(-hangUpPid, SIGHUP);
    kill(hangUpPid, SIGHUP);
  }
}

void noteSignal(int signalNumber) {
  // The handler can run between a system call and the check of its errno, so the value must
  // survive the write.
  const int savedErrno = errno;
  const char byte = static_cast<char>(signalNumber);
  // The pipe does not block: when it is full the byte is dropped and the handler still returns.
  [[maybe_unused]] ssize_t ignored = ::write(signalWriteEnd, &byte, 1);
  errno = savedErrno;
}

void setFlags(int fd, int add) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | add);
}

}  // namespace

bool isTerminal(int fd) { return isatty(fd) == 1; }

int openTerminalNonBlocking(int fd) {
  char name[256];
  struct stat given {};
  if (ttyname_r(fd, name, sizeof name) != 0 || fstat(fd, &given) != 0) return -1;
  // O_NONBLOCK belongs to the open file, which other processes may share through fd; a separate
  // open keeps the flag away from them.
  const int own = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat opened {};
  // The name could lead to another device by now; equal device numbers show that it is the same
  // terminal.
  if (own >= 0 && (fstat(own, &opened) != 0 || opened.st_rdev != given.st_rdev)) {
    ::close(own);
    return -1;
  }
  return own;
}

void catchFatalSignals(int pid) {
  hangUpPid = pid;
  std::vector<int> signals(std::begin(FATAL_SIGNALS), std::end(FATAL_SIGNALS));
  // SIGRTMIN is known only at run time, so these cannot stand in the constant array.
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) signals.push_back(realTime);
  restoreTerminalOnSignals(signals, hangUpChild);
}

PtyChild startOnPty(const std::vector<std::string>& argv, int sizeFrom, const std::vector<std::string>& environment,
                    std::string& error) {
  PtyChild child;
  if (argv.empty()) {
    error = "no command";
    return child;
  }
  winsize size{};
  const bool haveSize = ioctl(sizeFrom, TIOCGWINSZ, &size) == 0;
  termios mode{};
  const bool haveMode = tcgetattr(sizeFrom, &mode) == 0;
  // Everything the child needs is made before the fork: it only execs or reports failure.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // putenv keeps a pointer to the string it is given, so the child needs writable copies that last
  // until exec.
  std::vector<std::string> entries = environment;
  int master = -1;
  // When sizeFrom is no terminal, null is passed and the new one starts with the system's
  // defaults.
  const pid_t pid = forkpty(&master, nullptr, haveMode ? &mode : nullptr, haveSize ? &size : nullptr);
  if (pid < 0) {
    error = std::strerror(errno);
    return child;
  }
  if (pid == 0) {
    // A signal that this process was started with as ignored would stay ignored in the command.
    for (int signalNumber : CAUGHT_SIGNALS) signal(signalNumber, SIG_DFL);
    for (std::string& entry : entries) {
      // "TERM=xterm" sets the variable; "TERM" alone removes it.
      if (entry.find('=') == std::string::npos) {
        unsetenv(entry.c_str());
      } else {
        putenv(entry.data());
      }
    }
    // The search uses PATH as the entries above left it.
    execvp(args[0], args.data());
    // Standard error is the new terminal here, so the text arrives at the master. The copied mode
    // may not add a carriage return, so the message brings its own.
    const std::string message = "typewarp-shell: cannot run " + argv[0] + ": " + std::strerror(errno) + "\r\n";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    _exit(EXEC_FAILED);
  }
  setFlags(master, O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  child.master = master;
  child.pid = pid;
  return child;
}

void copyWindowSize(int fromTerminal, int toMaster) {
  winsize size{};
  // Setting a changed size on the master makes the kernel send SIGWINCH to the terminal's
  // foreground group.
  if (ioctl(fromTerminal, TIOCGWINSZ, &size) == 0) ioctl(toMaster, TIOCSWINSZ, &size);
}

int childStatus(int pid, bool wait) {
  int status = 0;
  pid_t done;
  while ((done = waitpid(pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  // Without wait, a child still running gives 0 and so -1 here. A status can be had once: it reaps
  // the child, and later calls return -1.
  if (done != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return SIGNAL_STATUS_BASE + WTERMSIG(status);
  return -1;
}

void signalChild(int pid, int signalNumber) {
  kill(-pid, signalNumber);
  kill(pid, signalNumber);
}

int signalPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  signalWriteEnd = ends[1];
  for (int signalNumber : CAUGHT_SIGNALS) {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Restarts interrupted reads and writes, but poll is never restarted, hence the EINTR loops in
    // this code.
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
  }
  return ends[0];
}

bool wakePipe(int& readEnd, int& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  readEnd = ends[0];
  writeEnd = ends[1];
  return true;
}

bool pollFds(std::vector<PollEntry>& entries, int timeoutMs) {
  std::vector<pollfd> fds;
  for (const PollEntry& entry : entries) {
    short events = 0;
    if (entry.wantRead) events |= POLLIN;
    if (entry.wantWrite) events |= POLLOUT;
    fds.push_back(pollfd{entry.fd, events, 0});
  }
  int ready;
  // Trying again loses no signal if the read end from signalPipe is among the entries, as its byte
  // makes that end readable.
  while ((ready = poll(fds.data(), fds.size(), timeoutMs)) < 0 && errno == EINTR) {
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const short got = fds[i].revents;
    // A hang-up or error counts as ready, so that the caller's next read or write meets it.
    entries[i].readable = entries[i].wantRead && (got & (POLLIN | POLLHUP | POLLERR)) != 0;
    entries[i].writable = entries[i].wantWrite && (got & (POLLOUT | POLLERR | POLLHUP)) != 0;
  }
  return ready > 0;
}

bool writeAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const IoResult written = writeSome(fd, bytes);
    if (written.status == IoStatus::WOULD_BLOCK) {
      // Waits without a time limit for room; if a signal cuts the wait short, the loop just tries
      // the write again.
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, -1);
      continue;
    }
    if (written.status != IoStatus::DONE) return false;
    bytes.remove_prefix(written.count);
  }
  return true;
}

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

int createPrivateFile(const std::string& path, std::string& error) {
  constexpr mode_t OWNER_ONLY = 0600;
  if (const std::string link = foreignLinkOnPath(path); !link.empty()) {
    error = "it is reached through a symbolic link of another user, " + link;
    return -1;
  }
  // O_EXCL refuses a name that exists, even a dangling link, so the file is always a new one. The
  // caller closes the descriptor.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, OWNER_ONLY);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}
