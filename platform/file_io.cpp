/*
 * Wraps the POSIX file calls so that callers get a status or a sentence instead of a bare errno. A
 * whole-file read opens the path, checks and records the file through its descriptor, optionally
 * holds it, and fetches the bytes with readAll; FileRead carries the outcome, which the text
 * functions put into words. The reads and writes resume after a signal interrupts them. The path
 * questions and folder functions keep no state, but shareNewFiles changes the umask of the whole
 * process.
 */
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/staged_file.h"

namespace {

// Opens for reading without blocking on a FIFO and without becoming its controlling terminal.
int openForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

// Returning false lets a caller record the problem and give its own result in one expression, as
// in "ok || fail(...)".
bool fail(FileRead& read, ReadProblem problem, int error = 0) {
  read.problem = problem;
  read.error = error;
  return false;
}

// ENOTDIR means that a part of the path is no folder, so nothing can exist there; a refusal such
// as EACCES leaves that open and counts as FAILED.
ReadProblem openProblem(int error) {
  return error == ENOENT || error == ENOTDIR ? ReadProblem::MISSING : ReadProblem::FAILED;
}

// Reads the open regular file as read asks: a buffer of the file's size and one byte more (which
// shows a file grown since), grown only while the file holds more, so a small file costs little.
bool readOpened(int fd, std::size_t limit, ReadBound bound, FileRead& read) {
  if (bound == ReadBound::WHOLE && read.size > limit) return fail(read, ReadProblem::TOO_LARGE);
  // WHOLE may fetch one byte beyond the limit, because only that byte tells a file of exactly
  // limit bytes from a longer one.
  const std::size_t most = bound == ReadBound::WHOLE ? limit + 1 : limit;
  // With size 100 and limit 1000, wanted is 101 and a read of 100 ends the loop. Had the file
  // grown to 150, the 101 bytes would fill and the next round would ask for 202 in all.
  std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(read.size + 1, most));
  std::size_t done = 0;
  for (;;) {
    read.bytes.resize(wanted);
    const IoResult result = readAll(fd, read.bytes.data() + done, wanted - done);
    done += result.count;
    if (result.status == IoStatus::FAILED) return fail(read, ReadProblem::FAILED, result.error);
    // A short read is the end of the file; a full one at most is as far as the bound allows.
    if (done < wanted || wanted == most) break;
    wanted = std::min(wanted * 2, most);
  }
  read.bytes.resize(done);
  // Under PREFIX done cannot pass the limit, so this refusal arises only for WHOLE, when the extra
  // byte was read.
  return done <= limit || fail(read, ReadProblem::TOO_LARGE);
}

// The result of a read or write call that returned n.
IoResult ioResult(ssize_t n) {
  // errno counts only when n is negative, so nothing that could change it may come between the
  // system call and this function.
  if (n > 0) return {IoStatus::DONE, static_cast<std::size_t>(n), 0};
  if (n == 0) return {IoStatus::END, 0, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WOULD_BLOCK, 0, 0};
  return {IoStatus::FAILED, 0, errno};
}

}  // namespace

IoResult writeAll(int fd, const void* bytes, std::size_t size) {
  IoResult result{IoStatus::DONE};
  const char* next = static_cast<const char*>(bytes);
  while (result.count < size) {
    // A write may take only part of the bytes; the next round goes on from the count so far.
    const ssize_t n = ::write(fd, next + result.count, size - result.count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.status = IoStatus::FAILED;
      // A write that moves nothing sets no errno, and trying again could loop for ever, so it is
      // reported as an input/output error.
      result.error = n == 0 ? EIO : errno;
      break;
    }
    result.count += static_cast<std::size_t>(n);
  }
  return result;
}

IoResult readAll(int fd, void* bytes, std::size_t size) {
  IoResult result{IoStatus::DONE};
  char* next = static_cast<char*>(bytes);
  while (result.count < size) {
    const ssize_t n = ::read(fd, next + result.count, size - result.count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.status = IoStatus::FAILED;
      result.error = errno;
      break;
    }
    // The status stays DONE at the end of the file; a count below size is how readOpened
    // recognises it.
    if (n == 0) break;
    result.count += static_cast<std::size_t>(n);
  }
  return result;
}

IoResult readSome(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return ioResult(n);
}

// An empty view can come back as END, since no byte moves, so callers should have something to
// send.
IoResult writeSome(int fd, std::string_view bytes) {
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  return ioResult(n);
}

bool readFile(const std::string& path, std::size_t limit, ReadBound bound, FileRead& read, HeldFile* held) {
  // Clears what an earlier read left in the caller's object, so a failure never shows old bytes or
  // sizes.
  read = FileRead{};
  const int fd = openForReading(path);
  if (fd < 0) return fail(read, openProblem(errno), errno);
  struct stat info;
  bool ok = false;
  // Asking the descriptor and not the path makes the answers hold for the file that was opened,
  // even if the name is changed meanwhile.
  if (fstat(fd, &info) != 0) {
    fail(read, ReadProblem::FAILED, errno);
  } else if (!S_ISREG(info.st_mode)) {
    fail(read, ReadProblem::NOT_REGULAR);
  } else {
    constexpr std::int64_t NANOSECONDS = 1000000000;
    read.size = static_cast<std::uint64_t>(info.st_size);
    // The seconds are widened before the multiplication; 2 s and 5 ns become 2000000005.
    read.lastWrite = static_cast<std::int64_t>(info.st_mtim.tv_sec) * NANOSECONDS + info.st_mtim.tv_nsec;
    read.device = info.st_dev;
    read.inode = info.st_ino;
    // Non-blocking mode was needed only for the open. readAll expects a blocking descriptor and
    // would report EAGAIN as a failure.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The hold comes before the first byte is read, and if it fails nothing is read. The
    // descriptor is closed below in either case.
    ok = (held == nullptr || held->hold(fd, path.c_str()) || fail(read, ReadProblem::FAILED, errno)) &&
         readOpened(fd, limit, bound, read);
  }
  close(fd);
  return ok;
}

std::string readProblemText(const FileRead& read, std::size_t limit) {
  switch (read.problem) {
    case ReadProblem::NONE: return {};
    case ReadProblem::NOT_REGULAR: return "not a regular file";
    case ReadProblem::TOO_LARGE: return "larger than " + std::to_string(limit) + " bytes";
    default: return errorText(read.error);
  }
}

// The two "is" cases complete a sentence about the path, while the others name a cause. Call it
// only after a failed read: with NONE the cause would be blank.
std::string readRefusal(const std::string& path, const FileRead& read, std::size_t limit) {
  switch (read.problem) {
    case ReadProblem::NOT_REGULAR:
    case ReadProblem::TOO_LARGE: return path + " is " + readProblemText(read, limit);
    default: return "cannot read " + path + ": " + readProblemText(read, limit);
  }
}

std::string errorText(int error) { return std::strerror(error); }

// A link whose target is gone still counts as present, because lstat looks at the link itself.
bool pathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Not the opposite of pathExists: when a folder on the way may not be searched, both return false.
bool pathMissing(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool isRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> regularFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* entries = opendir(folder.c_str());
  if (entries == nullptr) return names;
  while (const dirent* entry = readdir(entries)) {
    // The entries "." and ".." need no test of their own, as they are folders.
    if (isRegularFile(folder + "/" + entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(entries);
  return names;
}

// realpath needs the path to exist, so the name of a file yet to be made comes back as given.
std::string resolvedPath(const std::string& path) {
  char result[PATH_MAX];
  return realpath(path.c_str(), result) != nullptr ? std::string(result) : path;
}

std::string programFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  // "/usr/bin/prog" gives "/usr/bin/".
  return program.substr(0, program.rfind('/') + 1);
}

// A link is removed itself, not its target, and a file already gone counts as a failure.
bool removeFile(const std::string& path, std::string& error) {
  if (unlink(path.c_str()) == 0) return true;
  error = "cannot remove " + path + ": " + errorText(errno);
  return false;
}

void removeEmptyFolder(const std::string& path) { rmdir(path.c_str()); }

namespace {

// Makes each missing folder of path from the top; 0, or the errno of the mkdir that failed with
// its folder in failed.
int makeEachFolder(const std::string& path, std::string& failed) {
  // The search starts at 1 to step over a leading slash: "/a/b" gives "/a", then "/a/b" when no
  // slash is left.
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string prefix = path.substr(0, at);
    // Trying mkdir without looking first copes with another process making the same folder. EEXIST
    // is accepted even for a plain file, which makes the next mkdir fail or is caught by
    // makeFolders at the last part.
    if (!prefix.empty() && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      failed = prefix;
      return errno;
    }
    if (at == std::string::npos) return 0;
  }
}

}  // namespace

bool makeFolders(const std::string& path, std::string& error) {
  // A folder on the way that another process removed meanwhile (an uninstall tidying up): the
  // folders are made again from the top.
  constexpr int MAKE_ATTEMPTS = 16;
  std::string failed;
  int made = ENOENT;
  // made starts as ENOENT to let the first attempt run; any other error ends the loop at once.
  for (int attempt = 0; attempt < MAKE_ATTEMPTS && made == ENOENT; ++attempt) made = makeEachFolder(path, failed);
  if (made != 0) {
    error = "cannot create the folder " + failed + ": " + errorText(made);
    return false;
  }
  if (!isFolder(path)) {
    error = "cannot create the folder " + path + ": " + errorText(ENOTDIR);
    return false;
  }
  return true;
}

void shareNewFiles() {
  // Takes write permission from group and others: a folder asked for with 0777 gets 0755, a file
  // with 0666 gets 0644.
  constexpr mode_t SHARED_UMASK = 022;
  umask(SHARED_UMASK);
}

// chmod is not cut down by the umask, so the mode is set exactly as asked.
bool setFileMode(const std::string& path, unsigned mode, std::string& error) {
  if (chmod(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  error = "cannot set the mode of " + path + ": " + errorText(errno);
  return false;
}
