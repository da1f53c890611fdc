// The Dos* file and process services on POSIX. A file opened for replacement is written to a
// staged copy beside it and put in place by DosClose, so a failed save keeps the old content.
#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/staged_file.h"
#include "platform/vio.h"

namespace {

constexpr ULONG OPEN_ACTION_MASK = 0x000F;
constexpr ULONG OPEN_NEW_MASK = 0x00F0;
constexpr ULONG OPEN_ACCESS_MASK = 0x0007;
constexpr ULONG FILE_EXISTED = 1;

std::map<HFILE, std::unique_ptr<StagedFile>> replacements;
HeldFile heldFile;
std::string heldName;
std::string failureReason;

APIRET failWithReason(APIRET result, std::string reason) {
  failureReason = std::move(reason);
  return result;
}

APIRET openFailure(int error) {
  failureReason = std::strerror(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENXIO: return ERROR_NOT_REGULAR_FILE;
    default: return ERROR_OPEN_FAILED;
  }
}

// Opens an existing regular file for reading without blocking on a FIFO or device.
APIRET openForReading(const char* name, HFILE* handle) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return openFailure(errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return failWithReason(ERROR_NOT_REGULAR_FILE, "it is not a regular file");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *handle = fd;
  return NO_ERROR;
}

// The result codes of refused replacements.
APIRET refusalResult(StageRefusal refusal) {
  switch (refusal) {
    case StageRefusal::MISSING: return ERROR_FILE_NOT_FOUND;
    case StageRefusal::REPLACED: return ERROR_FILE_REPLACED;
    default: return ERROR_ACCESS_DENIED;
  }
}

// The file must exist, be a regular file and be writable (a file without any write permission
// counts as read-only even for a user whom the system would let write it). A name held since it
// was read is written to that very file; another name is followed through a symbolic link. A new
// file is made only under a name that names nothing yet.
APIRET openForReplacement(const char* name, HFILE* handle, bool create) {
  struct stat existing;
  if (create && lstat(name, &existing) == 0) return failWithReason(ERROR_OPEN_FAILED, std::strerror(EEXIST));
  auto staged = std::make_unique<StagedFile>();
  StageOptions options;
  options.held = !create && heldFile.held() && heldName == name ? &heldFile : nullptr;
  options.rewriteInPlace = !create;
  options.create = create;
  if (!staged->open(name, options)) return failWithReason(refusalResult(staged->refusal()), staged->reason());
  *handle = staged->descriptor();
  replacements[*handle] = std::move(staged);
  return NO_ERROR;
}

}  // namespace

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG, ULONG, ULONG openFlag, ULONG openMode) {
  failureReason.clear();
  const ULONG access = openMode & OPEN_ACCESS_MASK;
  const ULONG ifExists = openFlag & OPEN_ACTION_MASK;
  const ULONG ifNew = openFlag & OPEN_NEW_MASK;
  APIRET result = ERROR_ACCESS_DENIED;
  if (ifNew == OPEN_ACTION_FAIL_IF_NEW && ifExists == OPEN_ACTION_OPEN_IF_EXISTS && access == OPEN_ACCESS_READONLY) {
    result = openForReading(name, handle);
  } else if (ifNew == OPEN_ACTION_FAIL_IF_NEW && ifExists == OPEN_ACTION_REPLACE_IF_EXISTS &&
             access == OPEN_ACCESS_WRITEONLY) {
    result = openForReplacement(name, handle, false);
  } else if (ifNew == OPEN_ACTION_CREATE_IF_NEW && ifExists == OPEN_ACTION_FAIL_IF_EXISTS &&
             access == OPEN_ACCESS_WRITEONLY) {
    result = openForReplacement(name, handle, true);
  }
  if (result == NO_ERROR && action != nullptr) *action = FILE_EXISTED;
  return result;
}

APIRET DosHoldFile(HFILE handle, const char* name) {
  heldName = name;
  return heldFile.hold(handle, name) ? NO_ERROR : ERROR_OPEN_FAILED;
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
  constexpr long long NANOSECONDS = 1000000000LL;
  info->lastWrite = static_cast<long long>(status.st_mtim.tv_sec) * NANOSECONDS + status.st_mtim.tv_nsec;
  info->device = status.st_dev;
  info->inode = status.st_ino;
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
      const int error = n < 0 ? errno : EIO;
      result = failWithReason(error == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT, std::strerror(error));
      const auto replacement = replacements.find(handle);
      if (replacement != replacements.end()) replacement->second->abandon(error);
      break;
    }
    done += static_cast<ULONG>(n);
  }
  *actual = done;
  return result;
}

APIRET DosClose(HFILE handle) {
  const auto found = replacements.find(handle);
  if (found == replacements.end()) return close(handle) == 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
  const std::unique_ptr<StagedFile> staged = std::move(found->second);
  replacements.erase(found);
  return staged->commit() ? NO_ERROR : failWithReason(ERROR_WRITE_FAULT, staged->reason());
}

std::string DosFailureReason() { return failureReason; }

void DosExit(ULONG, ULONG result) {
  std::fflush(stdout);
  std::fflush(stderr);
  VioRestore();
  _exit(static_cast<int>(result));
}
