// The Dos* file and process services on POSIX. A file opened for replacement is written to a
// staged copy beside it and put in place by DosClose, so a failed save keeps the old content.
#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "platform/vio.h"

namespace {

constexpr ULONG OPEN_ACTION_MASK = 0x000F;
constexpr ULONG OPEN_NEW_MASK = 0x00F0;
constexpr ULONG OPEN_ACCESS_MASK = 0x0007;
constexpr ULONG FILE_EXISTED = 1;
constexpr mode_t ANY_WRITE_PERMISSION = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr const char* STAGE_NAME = "/.typewarp-XXXXXX";

// A file opened for replacement: where its new content goes and where it ends up.
struct Replacement {
  std::string target;   // the real file (a symbolic link resolved)
  std::string stage;    // the staged copy's name; empty while it has none or when rewriting in place
  bool staged = false;  // the content goes to a staged copy, named or not yet named
  bool failed = false;
};

std::map<HFILE, Replacement> replacements;

// Why an open for reading failed, by errno; any other errno (not a regular file included) is
// ERROR_OPEN_FAILED.
constexpr std::pair<int, APIRET> READ_OPEN_FAILURES[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
};

APIRET readOpenFailure(int error) {
  for (const auto& [code, result] : READ_OPEN_FAILURES) {
    if (code == error) return result;
  }
  return ERROR_OPEN_FAILED;
}

// Opens an existing regular file without blocking on a FIFO or device; -1 with errno set
// (EINVAL for something that is not a regular file).
int openRegular(const char* name, int flags, struct stat& info) {
  const int fd = open(name, flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

APIRET openForReading(const char* name, HFILE* handle) {
  struct stat info;
  const int fd = openRegular(name, O_RDONLY, info);
  if (fd < 0) return readOpenFailure(errno);
  *handle = fd;
  return NO_ERROR;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An unnamed temporary file in the target's folder, given a name only just before it replaces
// the target, so that a save killed on the way leaves nothing behind; -1 where the file system
// or a missing /proc does not allow it.
int makeUnnamedStage(const std::string& target, mode_t mode) {
  if (access("/proc/self/fd", X_OK) != 0) return -1;
  const int fd = open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 07777);
  if (fd >= 0 && fchmod(fd, mode & 07777) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Names an unnamed staged copy beside the target, ready to be renamed over it.
bool nameStage(int fd, Replacement& replacement) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name =
        folderOf(replacement.target) + "/.typewarp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      replacement.stage = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A temporary file in the target's folder with the target's mode; -1 when none can be made.
int makeStage(const std::string& target, mode_t mode, std::string& stage) {
  const int unnamed = makeUnnamedStage(target, mode);
  if (unnamed >= 0) return unnamed;
  std::string pattern = target.substr(0, target.rfind('/')) + STAGE_NAME;
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (fchmod(fd, mode & 07777) != 0) {
    close(fd);
    unlink(pattern.c_str());
    return -1;
  }
  stage = pattern;
  return fd;
}

// The file must exist, be a regular file and be writable; a file without any write permission
// counts as read-only even for a user whom the system would let write it.
APIRET openForReplacement(const char* name, HFILE* handle) {
  struct stat info;
  const int existing = openRegular(name, O_WRONLY, info);
  if (existing < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  if ((info.st_mode & ANY_WRITE_PERMISSION) == 0) {
    close(existing);
    return ERROR_ACCESS_DENIED;
  }
  Replacement replacement;
  char resolved[PATH_MAX];
  int fd = -1;
  if (realpath(name, resolved) != nullptr) {
    replacement.target = resolved;
    fd = makeStage(replacement.target, info.st_mode, replacement.stage);
    replacement.staged = fd >= 0;
  }
  if (fd >= 0) {
    close(existing);
  } else {
    // No staged copy possible (e.g. a folder we cannot write): rewrite the file itself.
    if (ftruncate(existing, 0) != 0) {
      close(existing);
      return ERROR_ACCESS_DENIED;
    }
    fd = existing;
  }
  replacements[fd] = replacement;
  *handle = fd;
  return NO_ERROR;
}

bool syncFolder(const std::string& path) {
  const int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// Ends a replacement: puts the staged copy in place, or discards it after a failed write.
APIRET finishReplacement(HFILE handle, Replacement& replacement) {
  bool done = !replacement.failed && fsync(handle) == 0;
  if (!replacement.staged) {
    done = close(handle) == 0 && done;
    return done ? NO_ERROR : ERROR_WRITE_FAULT;
  }
  if (done && replacement.stage.empty()) done = nameStage(handle, replacement);
  done = close(handle) == 0 && done;
  done = done && rename(replacement.stage.c_str(), replacement.target.c_str()) == 0;
  if (!done) {
    if (!replacement.stage.empty()) unlink(replacement.stage.c_str());
    return ERROR_WRITE_FAULT;
  }
  return syncFolder(replacement.target) ? NO_ERROR : ERROR_WRITE_FAULT;
}

}  // namespace

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG, ULONG, ULONG openFlag, ULONG openMode) {
  if ((openFlag & OPEN_NEW_MASK) != OPEN_ACTION_FAIL_IF_NEW) return ERROR_ACCESS_DENIED;
  const ULONG access = openMode & OPEN_ACCESS_MASK;
  APIRET result = ERROR_ACCESS_DENIED;
  if ((openFlag & OPEN_ACTION_MASK) == OPEN_ACTION_OPEN_IF_EXISTS && access == OPEN_ACCESS_READONLY) {
    result = openForReading(name, handle);
  } else if ((openFlag & OPEN_ACTION_MASK) == OPEN_ACTION_REPLACE_IF_EXISTS && access == OPEN_ACCESS_WRITEONLY) {
    result = openForReplacement(name, handle);
  }
  if (result == NO_ERROR && action != nullptr) *action = FILE_EXISTED;
  return result;
}

APIRET DosQueryFileInfo(HFILE handle, ULONG level, FILESTATUS3* info, ULONG infoSize) {
  struct stat status;
  if (level != FIL_STANDARD || infoSize < sizeof(FILESTATUS3)) return ERROR_INVALID_HANDLE;
  if (fstat(handle, &status) != 0) return ERROR_INVALID_HANDLE;
  // A size beyond 32 bits shows as the largest value rather than wrapping to a small one.
  constexpr ULONG LARGEST = ~ULONG{0};
  const auto size = static_cast<unsigned long long>(status.st_size);
  const auto blocks = static_cast<unsigned long long>(status.st_blocks) * 512ULL;
  info->cbFile = size > LARGEST ? LARGEST : static_cast<ULONG>(size);
  info->cbFileAlloc = blocks > LARGEST ? LARGEST : static_cast<ULONG>(blocks);
  return NO_ERROR;
}

APIRET DosRead(HFILE handle, void* buffer, ULONG count, ULONG* actual) {
  ULONG done = 0;
  while (done < count) {
    const ssize_t n = read(handle, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *actual = done;
      return ERROR_READ_FAULT;
    }
    if (n == 0) break;
    done += static_cast<ULONG>(n);
  }
  *actual = done;
  return NO_ERROR;
}

APIRET DosWrite(HFILE handle, const void* buffer, ULONG count, ULONG* actual) {
  ULONG done = 0;
  APIRET result = NO_ERROR;
  while (done < count) {
    const ssize_t n = write(handle, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = n < 0 && errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
      break;
    }
    done += static_cast<ULONG>(n);
  }
  *actual = done;
  const auto replacement = replacements.find(handle);
  if (result != NO_ERROR && replacement != replacements.end()) replacement->second.failed = true;
  return result;
}

APIRET DosClose(HFILE handle) {
  const auto found = replacements.find(handle);
  if (found == replacements.end()) return close(handle) == 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
  Replacement replacement = found->second;
  replacements.erase(found);
  return finishReplacement(handle, replacement);
}

void DosExit(ULONG, ULONG result) {
  std::fflush(stdout);
  std::fflush(stderr);
  VioRestore();
  _exit(static_cast<int>(result));
}
