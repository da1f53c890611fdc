/*
 * Keeps the resident state in a per-user folder: opens and checks the folder, locks it, and reads,
 * replaces or removes the state file. A caller gets a descriptor from openStateFolder, hands it to
 * the other functions and closes it itself; changes to the state are made while the lock is held.
 * Failures leave their reason in one shared text, which stands until it is cleared or overwritten.
 * Running sessions each hold a locked mark file, and while one is held removeStateFiles leaves the
 * folder in place.
 */
#include "resident/state_store.h"

#include <dirent.h>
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

#include "platform/file_io.h"

namespace {

constexpr const char* STATE_NAME = "state";
constexpr const char* LOCK_NAME = "lock";
// A typewarp-shell session's mark: SESSION_PREFIX and its process id, locked while it lives.
constexpr const char* SESSION_PREFIX = "session-";
constexpr mode_t PRIVATE_FOLDER = 0700;
constexpr mode_t PRIVATE_FILE = 0600;
constexpr mode_t WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;

// Rebuilt from the environment by each findStateFolderPath call; the messages and rmdir use the
// path last built.
char folderPath[PATH_MAX];
char refusal[PATH_MAX + 128];
char kept[PATH_MAX + 128];
// This process's own mark, or -1. The open descriptor carries the lock, so it stays open for as
// long as the session lasts.
int sessionMark = -1;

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
  // snprintf returns the length it needed, so a path cut short shows as a length of at least the
  // buffer's size.
  return length > 0 && static_cast<std::size_t>(length) < sizeof folderPath;
}

// Records why the folder could not be opened (errno from open or mkdir); a folder not made yet
// is only a refusal when it should have been made or cannot be, since its runtime folder is missing.
void refuseUnopenedFolder(bool create, int error) {
  const char* runtime = runtimeFolder();
  struct stat info;
  // Looked at first, because mkdir makes only the last folder of a path: without its parent the
  // error would be a bare ENOENT.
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
  // Asks about the open descriptor, not the path, so the folder checked is the one used
  // afterwards. Mode 0755 passes; 0775 is refused for its group write bit.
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

// Counts the sessions whose marks are in the folder, removing the marks of sessions that ended
// (nobody holds their lock).
int countLiveSessions(int folder) {
  // A descriptor of its own, since closedir closes the one given to fdopendir and the caller still
  // needs folder.
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) close(listing);
    return 0;
  }
  int live = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, SESSION_PREFIX, std::strlen(SESSION_PREFIX)) != 0) continue;
    const int mark = openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (mark < 0) continue;
    // Getting the lock proves that no session holds the mark. flock also conflicts between two
    // opens in one process, so a session's own mark counts as live until unmarkSession has run.
    if (flock(mark, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(folder, entry->d_name, 0);
    } else if (errno == EWOULDBLOCK) {
      ++live;
    }
    close(mark);
  }
  closedir(dir);
  return live;
}

}  // namespace

void clearStateRefusal() { refusal[0] = '\0'; }

// Stays until the next removeStateFiles; clearStateRefusal does not touch it.
const char* stateKept() { return kept; }

const char* stateFolderPath() { return findStateFolderPath() ? folderPath : nullptr; }

// Returns a descriptor for the caller to close, or -1. A folder that is simply not there yet gives
// -1 without a reason when create is false.
int openStateFolder(bool create) {
  if (!findStateFolderPath()) {
    refuse("State folder refused: its path is longer than %d bytes", PATH_MAX - 1);
    return -1;
  }
  int error = 0;
  // An existing folder is the normal case. Another error is kept and reported only if the open
  // fails too, as it tells the cause better than the open's own.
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

bool lockStateFolder(int folder, FolderLock& lock, bool& stale) {
  if (lock.lockFileIn(folder, LOCK_NAME, stale)) return true;
  // A stale lock is no refusal: updateState opens the folder again and retries.
  if (!stale) refuse("Lock file %s/%s cannot be used: %s", folderPath, LOCK_NAME, std::strerror(errno));
  return false;
}

// Runs under the folder's lock, as updateState calls it, so no other update comes between the
// steps.
bool removeStateFiles(int folder) {
  unlinkat(folder, STATE_NAME, 0);
  kept[0] = '\0';
  const int sessions = countLiveSessions(folder);
  if (sessions > 0) {
    std::snprintf(kept, sizeof kept, "State folder %s kept: %d typewarp-shell session%s still follow%s it", folderPath,
                  sessions, sessions == 1 ? "" : "s", sessions == 1 ? "s" : "");
    // The lock file stays with the folder, and this still counts as success.
    return true;
  }
  unlinkat(folder, LOCK_NAME, 0);
  // rmdir removes only an empty folder, so any other file in it, such as a desktop-group marker,
  // keeps it.
  rmdir(folderPath);
  return true;
}

void markSession() {
  const int folder = openStateFolder(true);
  // A second call keeps the first mark, and the descriptor just opened is closed.
  if (folder < 0 || sessionMark >= 0) {
    if (folder >= 0) close(folder);
    return;
  }
  char name[64];
  std::snprintf(name, sizeof name, "%s%ld", SESSION_PREFIX, static_cast<long>(getpid()));
  // Process 4321 gets "session-4321". O_CLOEXEC keeps programs started from the session from
  // inheriting the lock, which would make the mark look live after the session ended.
  sessionMark = openat(folder, name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE);
  if (sessionMark >= 0 && flock(sessionMark, LOCK_EX | LOCK_NB) != 0) {
    close(sessionMark);
    sessionMark = -1;
  }
  close(folder);
}

void unmarkSession() {
  if (sessionMark < 0) return;
  const int folder = openStateFolder(false);
  char name[64];
  std::snprintf(name, sizeof name, "%s%ld", SESSION_PREFIX, static_cast<long>(getpid()));
  if (folder >= 0) {
    unlinkat(folder, name, 0);
    close(folder);
  }
  // Releases the lock even when the folder could not be opened; a mark file left behind is then
  // removed by a later countLiveSessions.
  close(sessionMark);
  sessionMark = -1;
}

// Returns the default state, nothing loaded, when the file is absent, refused or malformed, so
// callers need no separate failure path.
ResidentState readStateAt(int folder) {
  ResidentState state;
  struct stat info;
  // Looked at before it is opened, since another user's file may not even be readable.
  if (fstatat(folder, STATE_NAME, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_uid != geteuid()) {
    refuse("State file %s/%s not read: it belongs to another user (uid %u)", folderPath, STATE_NAME,
           static_cast<unsigned>(info.st_uid));
    return state;
  }
  // O_NONBLOCK keeps the open from waiting if the name belongs to a pipe.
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
    const IoResult read = readAll(fd, bytes, sizeof bytes);
    if (read.status == IoStatus::FAILED) {
      refuse("State file %s/%s cannot be read: %s", folderPath, STATE_NAME, std::strerror(read.error));
    } else {
      // The result can be ignored: a failed parse leaves state at its defaults.
      parseStateFile(bytes, read.count, state);
    }
  }
  close(fd);
  return state;
}

ResidentStamp stampStateAt(int folder) {
  ResidentStamp stamp;
  struct stat info;
  // Without a state file the default stamp is returned. A symbolic link is stamped itself, not its
  // target.
  if (fstatat(folder, STATE_NAME, &info, AT_SYMLINK_NOFOLLOW) != 0) return stamp;
  constexpr std::int64_t NS_PER_SECOND = 1000000000;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  // 5 seconds and 20 nanoseconds give 5000000020.
  stamp.modifiedNs = info.st_mtim.tv_sec * NS_PER_SECOND + info.st_mtim.tv_nsec;
  stamp.changedNs = info.st_ctim.tv_sec * NS_PER_SECOND + info.st_ctim.tv_nsec;
  return stamp;
}

bool writeStateAt(int folder, const ResidentState& state) {
  unsigned char bytes[STATE_FILE_MAX_SIZE];
  const std::size_t size = formatStateFile(state, bytes);
  StageOptions options;
  options.folder = folder;
  options.create = true;
  options.privateFile = true;
  StagedFile staged;
  // The first step that fails ends the chain, so nothing is committed after a failed write.
  if (staged.open(STATE_NAME, options) && staged.write(bytes, size) && staged.commit()) return true;
  refuse("State file %s/%s cannot be written: %s", folderPath, STATE_NAME, staged.reason().c_str());
  return false;
}
