// Files replaced whole through a staged copy in their own folder, held files, and lock files.
#include "platform/staged_file.h"

#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr const char* STAGE_PREFIX = ".typewarp-";
constexpr int MOST_LINKS_FOLLOWED = 40;
constexpr int MOST_STAGE_NAMES = 100;
constexpr mode_t ANY_WRITE_PERMISSION = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t STAGE_MODE = 0600;
constexpr mode_t MODE_BITS = 07777;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameIn(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The path with every symbolic link at its end followed (a missing file stays as named);
// false with errno ELOOP when the links go round.
bool followLinks(const std::string& path, std::string& target) {
  target = path;
  char link[PATH_MAX];
  for (int hops = 0;; ++hops) {
    const ssize_t size = readlink(target.c_str(), link, sizeof link);
    if (size < 0) return true;
    if (hops == MOST_LINKS_FOLLOWED || static_cast<std::size_t>(size) == sizeof link) {
      errno = ELOOP;
      return false;
    }
    const std::string next(link, static_cast<std::size_t>(size));
    target = next[0] == '/' ? next : folderOf(target) + "/" + next;
  }
}

// foreignLinkOnPath for path, links counting the links followed so far.
std::string foreignLinkFrom(const std::string& path, int& links) {
  std::string walked = path.starts_with('/') ? "" : ".";
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string component = path.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    const std::string prefix = walked + "/" + component;
    struct stat info;
    char link[PATH_MAX];
    ssize_t size = -1;
    if (lstat(prefix.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      if (info.st_uid != geteuid() && info.st_uid != 0) {
        return prefix + " (uid " + std::to_string(info.st_uid) + ")";
      }
      size = readlink(prefix.c_str(), link, sizeof link);
    }
    // Not a link, or one the system will refuse to follow itself (too many, too long).
    if (size <= 0 || static_cast<std::size_t>(size) == sizeof link || ++links > MOST_LINKS_FOLLOWED) {
      walked = prefix;
      continue;
    }
    const std::string target(link, static_cast<std::size_t>(size));
    walked = target.starts_with('/') ? target : walked + "/" + target;
    std::string found = foreignLinkFrom(walked, links);
    if (!found.empty()) return found;
  }
  return {};
}

// A folder held for *at calls: readable where possible, else only searchable.
int openFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 || errno != EACCES ? fd : open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::string stageName(int attempt) { return STAGE_PREFIX + std::to_string(getpid()) + "-" + std::to_string(attempt); }

// The process id in a staged copy's name (.typewarp-PID-N); 0 when the name is not one.
pid_t stagePid(const char* name) {
  const std::size_t prefix = std::strlen(STAGE_PREFIX);
  if (std::strncmp(name, STAGE_PREFIX, prefix) != 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(name + prefix, &end, 10);
  if (end == name + prefix || *end != '-' || pid <= 0 || pid > INT_MAX) return 0;
  const char* number = end + 1;
  std::strtol(number, &end, 10);
  return end != number && *end == '\0' ? static_cast<pid_t>(pid) : 0;
}

bool processGone(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the staged copies in the folder that a killed writer of ours left: regular files of
// this user whose process no longer exists.
void removeLeftovers(int folder) {
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const pid_t pid = stagePid(entry->d_name);
    struct stat info;
    if (pid == 0 || !processGone(pid)) continue;
    if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == geteuid()) {
      unlinkat(folder, entry->d_name, 0);
    }
  }
  closedir(dir);
}

// A folder held only for search cannot be flushed; that is no failure of the write.
bool syncFolder(int folder) { return fsync(folder) == 0 || errno == EBADF || errno == EINVAL; }

mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return NEW_FILE_MODE & ~mask;
}

// Whether the file held open is still the one the name gives (a lock that counts).
bool stillNamed(int fd, int folder, const char* name, int flags) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && fstatat(folder, name, &named, flags) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

std::string foreignLinkOnPath(const std::string& path) {
  int links = 0;
  return foreignLinkFrom(path, links);
}

HeldFile::~HeldFile() { release(); }

void HeldFile::release() {
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

bool HeldFile::hold(int fd, const char* path) {
  release();
  struct stat info;
  std::string target;
  if (fstat(fd, &info) != 0 || !followLinks(path, target)) return false;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  name_ = nameIn(target);
  folder_ = openFolder(folderOf(target));
  return folder_ >= 0;
}

StagedFile::~StagedFile() { drop(); }

void StagedFile::drop() {
  if (fd_ >= 0 && fd_ != existing_) close(fd_);
  if (existing_ >= 0) close(existing_);
  if (!stageName_.empty()) unlinkat(folder_, stageName_.c_str(), 0);
  if (folder_ >= 0) close(folder_);
  fd_ = existing_ = folder_ = -1;
  stageName_.clear();
}

bool StagedFile::fail(StageRefusal refusal, int error) {
  refusal_ = refusal;
  error_ = error;
  return false;
}

bool StagedFile::findTarget(const std::string& path, const StageOptions& options) {
  if (options.folder >= 0) {
    folder_ = fcntl(options.folder, F_DUPFD_CLOEXEC, 0);
    name_ = path;
    return folder_ >= 0 || fail(StageRefusal::DENIED, errno);
  }
  if (options.held != nullptr) {
    folder_ = options.held->folder_ >= 0 ? fcntl(options.held->folder_, F_DUPFD_CLOEXEC, 0) : -1;
    name_ = options.held->name_;
    return folder_ >= 0 || fail(StageRefusal::DENIED, options.held->folder_ >= 0 ? errno : EBADF);
  }
  foreignLink_ = foreignLinkOnPath(path);
  if (!foreignLink_.empty()) return fail(StageRefusal::FOREIGN_LINK, EPERM);
  std::string target;
  if (!followLinks(path, target)) return fail(StageRefusal::DENIED, errno);
  name_ = nameIn(target);
  folder_ = openFolder(folderOf(target));
  return folder_ >= 0 || fail(StageRefusal::DENIED, errno);
}

// The file as it is: it must be a regular file that someone may write to and, when held, the
// very file that was read (in a private folder whatever is there is replaced).
bool StagedFile::checkExisting(const StageOptions& options) {
  if (options.folder >= 0) return true;
  existing_ = openat(folder_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (existing_ < 0) {
    const int error = errno;
    if (error == ENOENT) return options.create || fail(StageRefusal::MISSING, error);
    if (error == ELOOP) return fail(StageRefusal::REPLACED, error);
    if (error == EISDIR || error == ENXIO) return fail(StageRefusal::NOT_REGULAR, error);
    const bool readOnly = fstatat(folder_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
                          (info.st_mode & ANY_WRITE_PERMISSION) == 0;
    return fail(readOnly ? StageRefusal::READ_ONLY : StageRefusal::DENIED, error);
  }
  if (fstat(existing_, &info) != 0) return fail(StageRefusal::DENIED, errno);
  if (!S_ISREG(info.st_mode)) return fail(StageRefusal::NOT_REGULAR, EINVAL);
  const HeldFile* held = options.held;
  if (held != nullptr && (info.st_dev != held->device_ || info.st_ino != held->inode_)) {
    return fail(StageRefusal::REPLACED, EEXIST);
  }
  if ((info.st_mode & ANY_WRITE_PERMISSION) == 0) return fail(StageRefusal::READ_ONLY, EACCES);
  fcntl(existing_, F_SETFL, fcntl(existing_, F_GETFL) & ~O_NONBLOCK);
  return true;
}

// The staged copy: unnamed where the file system and /proc allow, else named after this process.
bool StagedFile::stage(const StageOptions& options) {
  removeLeftovers(folder_);
  if (access("/proc/self/fd", X_OK) == 0) {
    fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, STAGE_MODE);
  }
  for (int attempt = 0; fd_ < 0 && attempt < MOST_STAGE_NAMES; ++attempt) {
    const std::string name = stageName(attempt);
    fd_ = openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, STAGE_MODE);
    if (fd_ >= 0) stageName_ = name;
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    if (!options.rewriteInPlace || existing_ < 0) return fail(StageRefusal::DENIED, error);
    // No copy can be made beside the file (a folder we cannot write): rewrite the file itself.
    if (ftruncate(existing_, 0) != 0) return fail(StageRefusal::DENIED, errno);
    fd_ = existing_;
    inPlace_ = true;
    return true;
  }
  mode_t mode = options.privateFile ? STAGE_MODE : newFileMode();
  struct stat info;
  if (existing_ >= 0 && fstat(existing_, &info) == 0) {
    mode = info.st_mode & MODE_BITS;
    // Owner and group where this user may give them, else the group alone where that is allowed;
    // neither is a failure (the mode is always kept).
    const bool owned =
        fchown(fd_, info.st_uid, info.st_gid) == 0 || fchown(fd_, static_cast<uid_t>(-1), info.st_gid) == 0;
    static_cast<void>(owned);
  }
  return fchmod(fd_, mode) == 0 || fail(StageRefusal::DENIED, errno);
}

bool StagedFile::open(const std::string& path, const StageOptions& options) {
  drop();
  failed_ = inPlace_ = false;
  refusal_ = StageRefusal::NONE;
  error_ = 0;
  return findTarget(path, options) && checkExisting(options) && stage(options);
}

bool StagedFile::write(const void* bytes, std::size_t size) {
  if (fd_ < 0 || failed_) return false;
  const IoResult written = writeAll(fd_, bytes, size);
  if (written.status == IoStatus::DONE) return true;
  failed_ = true;
  return fail(StageRefusal::NONE, written.error);
}

void StagedFile::abandon(int error) {
  failed_ = true;
  fail(StageRefusal::NONE, error);
}

// Gives the unnamed staged copy a name beside the file, just before it is renamed over it.
bool StagedFile::nameStage() {
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < MOST_STAGE_NAMES; ++attempt) {
    const std::string name = stageName(attempt);
    if (linkat(AT_FDCWD, link.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      stageName_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool StagedFile::commit() {
  if (fd_ < 0 || failed_) return false;
  bool done = fsync(fd_) == 0;
  if (done && !inPlace_ && stageName_.empty()) done = nameStage();
  int error = errno;
  if (close(fd_) != 0 && done) {
    done = false;
    error = errno;
  }
  if (inPlace_) existing_ = -1;
  fd_ = -1;
  if (done && !inPlace_ && renameat(folder_, stageName_.c_str(), folder_, name_.c_str()) != 0) {
    done = false;
    error = errno;
  }
  if (done && !inPlace_) stageName_.clear();
  if (done && !syncFolder(folder_)) {
    done = false;
    error = errno;
  }
  if (!done) fail(StageRefusal::NONE, error);
  drop();
  return done;
}

std::string StagedFile::reason() const {
  switch (refusal_) {
    case StageRefusal::MISSING: return "it does not exist";
    case StageRefusal::READ_ONLY: return "it is read-only";
    case StageRefusal::NOT_REGULAR: return "it is not a regular file";
    case StageRefusal::REPLACED:
      return "its name no longer names the file that was read (it was replaced or made a symbolic link meanwhile)";
    case StageRefusal::FOREIGN_LINK: return "it is reached through a symbolic link of another user, " + foreignLink_;
    case StageRefusal::NONE:
    case StageRefusal::DENIED: break;
  }
  return std::strerror(error_);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

bool FolderLock::take() {
  if (fd_ < 0) return false;
  int locked;
  while ((locked = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked == 0) return true;
  const int error = errno;
  close(fd_);
  fd_ = -1;
  errno = error;
  return false;
}

bool FolderLock::lock(const std::string& folder, bool& stale) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The folder taken away since it was made.
  stale = fd_ < 0 && errno == ENOENT;
  if (!take()) return false;
  stale = !stillNamed(fd_, AT_FDCWD, folder.c_str(), 0);
  if (!stale) return true;
  close(fd_);
  fd_ = -1;
  return false;
}

bool FolderLock::lockFileIn(int folder, const char* name, bool& stale) {
  fd_ = openat(folder, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, STAGE_MODE);
  // The folder itself taken away since it was opened.
  stale = fd_ < 0 && errno == ENOENT;
  if (!take()) return false;
  // The lock counts only while its file is still the one of that name in the folder.
  stale = !stillNamed(fd_, folder, name, AT_SYMLINK_NOFOLLOW);
  if (!stale) return true;
  close(fd_);
  fd_ = -1;
  return false;
}
