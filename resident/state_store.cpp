#include "resident/state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* STATE_NAME = "state";
constexpr const char* STAGE_NAME = "state.new";
constexpr const char* LOCK_NAME = "lock";
constexpr mode_t PRIVATE_FOLDER = 0700;
constexpr mode_t PRIVATE_FILE = 0600;

// The folder's path; false when it does not fit.
bool stateFolderPath(char (&path)[PATH_MAX]) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const int length = runtime != nullptr && runtime[0] == '/'
                         ? std::snprintf(path, sizeof path, "%s/typewarp", runtime)
                         : std::snprintf(path, sizeof path, "/tmp/typewarp-%u", static_cast<unsigned>(geteuid()));
  return length > 0 && static_cast<std::size_t>(length) < sizeof path;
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

int openStateFolder(bool create) {
  char path[PATH_MAX];
  if (!stateFolderPath(path)) return -1;
  if (create) mkdir(path, PRIVATE_FOLDER);
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  struct stat info;
  if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    close(folder);
    return -1;
  }
  return folder;
}

int lockStateFolder(int folder) {
  const int lock = openat(folder, LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE);
  if (lock < 0) return -1;
  int locked;
  while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    close(lock);
    return -1;
  }
  return lock;
}

ResidentState readStateAt(int folder) {
  ResidentState state;
  const int fd = openat(folder, STATE_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return state;
  struct stat info;
  // One byte more than a state holds, so that a longer file is seen as such.
  unsigned char bytes[STATE_FILE_SIZE + 1];
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const ssize_t size = readUpTo(fd, bytes, sizeof bytes);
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
  unsigned char bytes[STATE_FILE_SIZE];
  formatStateFile(state, bytes);
  unlinkat(folder, STAGE_NAME, 0);
  const int fd = openat(folder, STAGE_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE);
  if (fd < 0) return false;
  bool stored = writeAll(fd, bytes, sizeof bytes) && fsync(fd) == 0;
  stored = close(fd) == 0 && stored;
  stored = stored && renameat(folder, STAGE_NAME, folder, STATE_NAME) == 0;
  if (!stored) {
    unlinkat(folder, STAGE_NAME, 0);
    return false;
  }
  fsync(folder);
  return true;
}
