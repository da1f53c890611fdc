#include "resident/state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr const char* STATE_NAME = "state";
constexpr const char* STAGE_NAME = "state.new";
constexpr const char* LOCK_NAME = "lock";
constexpr mode_t PRIVATE_FOLDER = 0700;
constexpr mode_t PRIVATE_FILE = 0600;
constexpr mode_t WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;

char folderPath[PATH_MAX];
char refusal[PATH_MAX + 128];

template <typename... Values>
void refuse(const char* format, Values... values) {
  std::snprintf(refusal, sizeof refusal, format, values...);
}

// The runtime folder named by XDG_RUNTIME_DIR, when it names one by an absolute path.
const char* runtimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && runtime[0] == '/' ? runtime : nullptr;
}

// The folder's path into folderPath; false when it does not fit.
bool findStateFolderPath() {
  const char* runtime = runtimeFolder();
  const int length = runtime != nullptr ? std::snprintf(folderPath, sizeof folderPath, "%s/typewarp", runtime)
                                        : std::snprintf(folderPath, sizeof folderPath, "/tmp/typewarp-%u",
                                                        static_cast<unsigned>(geteuid()));
  return length > 0 && static_cast<std::size_t>(length) < sizeof folderPath;
}

// Records why the folder could not be opened (errno from open or mkdir); a folder not made yet
// is only a refusal when it should have been made or cannot be, since its runtime folder is missing.
void refuseUnopenedFolder(bool create, int error) {
  const char* runtime = runtimeFolder();
  struct stat info;
  if (runtime != nullptr && (stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode))) {
    refuse("State folder %s cannot be used: XDG_RUNTIME_DIR names %s, a folder that does not exist", folderPath,
           runtime);
  } else if (error == ELOOP) {
    refuse("State folder %s refused: it is a symbolic link", folderPath);
  } else if (error == ENOTDIR) {
    refuse("State folder %s refused: it is not a folder", folderPath);
  } else if (error != ENOENT || create) {
    refuse("State folder %s cannot be used: %s", folderPath, std::strerror(error));
  }
}

// Records why an opened folder is refused; false when it is refused.
bool acceptFolder(int folder) {
  struct stat info;
  if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
    refuse("State folder %s refused: it is not a folder", folderPath);
  } else if (info.st_uid != geteuid()) {
    refuse("State folder %s refused: it belongs to another user (uid %u)", folderPath,
           static_cast<unsigned>(info.st_uid));
  } else if ((info.st_mode & WRITABLE_BY_OTHERS) != 0) {
    refuse("State folder %s refused: group or others may write to it (mode %04o)", folderPath,
           static_cast<unsigned>(info.st_mode & 07777));
  } else {
    return true;
  }
  return false;
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to size bytes; the count read, or -1 on an error.
ssize_t readUpTo(int fd, unsigned char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

void clearStateRefusal() { refusal[0] = '\0'; }

const char* stateFolderPath() { return findStateFolderPath() ? folderPath : nullptr; }

int openStateFolder(bool create) {
  if (!findStateFolderPath()) {
    refuse("State folder refused: its path is longer than %d bytes", PATH_MAX - 1);
    return -1;
  }
  int error = 0;
  if (create && mkdir(folderPath, PRIVATE_FOLDER) != 0 && errno != EEXIST) error = errno;
  const int folder = open(folderPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    refuseUnopenedFolder(create, error != 0 ? error : errno);
    return -1;
  }
  if (!acceptFolder(folder)) {
    close(folder);
    return -1;
  }
  return folder;
}

const char* stateRefusal() { return refusal; }

int lockStateFolder(int folder, bool& stale) {
  stale = false;
  const int lock = openat(folder, LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, PRIVATE_FILE);
  // The folder itself taken away by an unload since it was opened.
  stale = lock < 0 && errno == ENOENT;
  if (stale) return -1;
  int locked = -1;
  if (lock >= 0) {
    while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  if (locked != 0) {
    refuse("Lock file %s/%s cannot be used: %s", folderPath, LOCK_NAME, std::strerror(errno));
    if (lock >= 0) close(lock);
    return -1;
  }
  // The lock counts only while its file is still the one of that name in the folder.
  struct stat held;
  struct stat named;
  stale = fstat(lock, &held) != 0 || fstatat(folder, LOCK_NAME, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          held.st_dev != named.st_dev || held.st_ino != named.st_ino;
  if (stale) {
    close(lock);
    return -1;
  }
  return lock;
}

bool removeStateFiles(int folder) {
  for (const char* name : {STATE_NAME, STAGE_NAME, LOCK_NAME}) unlinkat(folder, name, 0);
  rmdir(folderPath);
  return true;
}

ResidentState readStateAt(int folder) {
  ResidentState state;
  struct stat info;
  // Looked at before it is opened, since another user's file may not even be readable.
  if (fstatat(folder, STATE_NAME, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_uid != geteuid()) {
    refuse("State file %s/%s not read: it belongs to another user (uid %u)", folderPath, STATE_NAME,
           static_cast<unsigned>(info.st_uid));
    return state;
  }
  const int fd = openat(folder, STATE_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) refuse("State file %s/%s cannot be read: %s", folderPath, STATE_NAME, std::strerror(errno));
    return state;
  }
  // One byte more than a state holds, so that a longer file is seen as such.
  unsigned char bytes[STATE_FILE_MAX_SIZE + 1];
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    refuse("State file %s/%s refused: it is not a regular file", folderPath, STATE_NAME);
  } else if (info.st_uid == geteuid()) {
    const ssize_t size = readUpTo(fd, bytes, sizeof bytes);
    if (size < 0) refuse("State file %s/%s cannot be read: %s", folderPath, STATE_NAME, std::strerror(errno));
    if (size >= 0) parseStateFile(bytes, static_cast<std::size_t>(size), state);
  }
  close(fd);
  return state;
}

ResidentStamp stampStateAt(int folder) {
  ResidentStamp stamp;
  struct stat info;
  if (fstatat(folder, STATE_NAME, &info, AT_SYMLINK_NOFOLLOW) != 0) return stamp;
  constexpr std::int64_t NS_PER_SECOND = 1000000000;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modifiedNs = info.st_mtim.tv_sec * NS_PER_SECOND + info.st_mtim.tv_nsec;
  stamp.changedNs = info.st_ctim.tv_sec * NS_PER_SECOND + info.st_ctim.tv_nsec;
  return stamp;
}

bool writeStateAt(int folder, const ResidentState& state) {
  unsigned char bytes[STATE_FILE_MAX_SIZE];
  const std::size_t size = formatStateFile(state, bytes);
  unlinkat(folder, STAGE_NAME, 0);
  const int fd = openat(folder, STAGE_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE);
  if (fd < 0) {
    refuse("State file %s/%s cannot be written: %s", folderPath, STAGE_NAME, std::strerror(errno));
    return false;
  }
  bool stored = writeAll(fd, bytes, size) && fsync(fd) == 0;
  stored = close(fd) == 0 && stored;
  stored = stored && renameat(folder, STAGE_NAME, folder, STATE_NAME) == 0;
  if (!stored) {
    refuse("State file %s/%s cannot be written: %s", folderPath, STATE_NAME, std::strerror(errno));
    unlinkat(folder, STAGE_NAME, 0);
    return false;
  }
  fsync(folder);
  return true;
}
