/*
 * Starts a program with its three standard streams on pipes, feeds it input while collecting what
 * it prints, and manages a temporary folder that lives as long as its object. A run makes the
 * pipes, forks, moves the data in exchange, and reaps the child once every pipe is closed. SIGPIPE
 * is ignored for the length of the run, a setting shared by the whole process, and put back on the
 * paths that leave after it.
 */
#include "platform/external_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/file_io.h"

namespace {

constexpr int EXEC_FAILED = 127;
constexpr int SIGNAL_STATUS_BASE = 128;

// An end still at -1 was never opened, so this serves whichever of the pipe2 calls failed.
void closeBoth(int fds[2]) {
  if (fds[0] >= 0) close(fds[0]);
  if (fds[1] >= 0) close(fds[1]);
}

// Writes what it can of input to fd and reads fds into their strings until all are closed.
void exchange(int inFd, const std::string& input, int outFd, int errFd, std::string& out, std::string& err) {
  std::size_t written = 0;
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
    // poll skips a negative descriptor and reports no events for it, so a closed end keeps its
    // slot and the indexes below stay valid.
    pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A reader that has gone shows up here as an error event; the write then fails with EPIPE and
    // the end is closed.
    if (inFd >= 0 && fds[0].revents != 0) {
      const IoResult n = writeSome(inFd, std::string_view(input).substr(written));
      if (n.status == IoStatus::DONE) written += n.count;
      if ((n.status != IoStatus::DONE && n.status != IoStatus::WOULD_BLOCK) || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    int* readFds[2] = {&outFd, &errFd};
    std::string* texts[2] = {&out, &err};
    for (int i = 0; i < 2; ++i) {
      if (*readFds[i] < 0 || fds[i + 1].revents == 0) continue;
      char buffer[4096];
      // After a hang-up, bytes may still wait in the pipe. Only a read that brings none closes the
      // end, so the last output is kept.
      const IoResult n = readSome(*readFds[i], buffer, sizeof buffer);
      if (n.status == IoStatus::DONE) {
        texts[i]->append(buffer, n.count);
      } else {
        close(*readFds[i]);
        *readFds[i] = -1;
      }
    }
  }
}

}  // namespace

ProgramOutput runProgramWithInput(const std::vector<std::string>& argv, const std::string& input) {
  ProgramOutput result;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps the child from holding the write end of its own input, which would keep it
  // from ever seeing the end of that input.
  if (argv.empty() || pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    closeBoth(in), closeBoth(out), closeBoth(err);
    return result;
  }
  // A reader that goes away early must not end this process.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec, so the program would otherwise inherit this
    // process's setting.
    sigaction(SIGPIPE, &previous, nullptr);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(EXEC_FAILED);
  }
  if (pid < 0) {
    result.error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    closeBoth(in), closeBoth(out), closeBoth(err);
    sigaction(SIGPIPE, &previous, nullptr);
    return result;
  }
  // The parent must drop the child's ends: while it held out[1] or err[1] itself, exchange would
  // never read an end of file.
  close(in[0]), close(out[1]), close(err[1]);
  exchange(in[1], input, out[0], err[0], result.out, result.err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGPIPE, &previous, nullptr);
  // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : SIGNAL_STATUS_BASE + WTERMSIG(status);
  // A program may exit with 127 of its own accord, so output on its standard output is taken as
  // proof that it ran.
  result.ran = !(WIFEXITED(status) && WEXITSTATUS(status) == EXEC_FAILED && result.out.empty());
  if (!result.ran) result.error = argv[0] + " could not be started";
  return result;
}

ScratchFolder::ScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over for /tmp. mkdtemp replaces the X's in place, so pattern then
  // holds the real name.
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/typewarp-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "cannot make a folder in " + pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
    return;
  }
  path_ = pattern;
}

namespace {

// Removes what a folder holds, its folders to depth levels, then the folder; links are removed,
// never followed.
void removeFolder(const std::string& path, int depth) {
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string inner = path + "/" + name;
      struct stat info;
      // lstat sees a link as a link, so it is unlinked and its target left alone. A folder met at
      // depth 0 goes to unlink, which refuses it, and the folders above it then stay as well.
      if (lstat(inner.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && depth > 0) {
        removeFolder(inner, depth - 1);
      } else {
        unlink(inner.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

}  // namespace

ScratchFolder::~ScratchFolder() {
  // Deep enough for a package's tree (DEBIAN, etc/xkb/symbols, usr/share/doc/PACKAGE).
  constexpr int SCRATCH_DEPTH = 8;
  if (!path_.empty()) removeFolder(path_, SCRATCH_DEPTH);
}
