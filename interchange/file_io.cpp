#include "interchange/file_io.h"

#include "layout/layout_file.h"
#include "layout/xkb_import.h"
#include "platform/bundled_layouts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Opens for reading without blocking on a FIFO and without becoming its controlling terminal.
int openForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

// Reads up to limit bytes; false on a read error.
bool readUpTo(int fd, std::size_t limit, std::string& bytes) {
  bytes.clear();
  char buffer[4096];
  while (bytes.size() < limit) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Opens a regular file for reading; error names the file otherwise.
int openRegular(const std::string& path, struct stat& info, std::string& error) {
  const int fd = openForReading(path);
  if (fd < 0) {
    error = failure("cannot read", path);
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    error = failure("cannot read", path);
    close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + " is not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool readLayoutFile(const std::string& path, LayoutImage& layout, std::string& error) {
  LayoutRead read;
  if (readLayoutFile(path.c_str(), LayoutSize::EXACT, layout.header, layout.table, read)) return true;
  switch (read.problem) {
    case LayoutReadProblem::MISSING: error = "cannot read " + path + ": " + std::strerror(ENOENT); break;
    case LayoutReadProblem::NOT_REGULAR: error = path + " is not a regular file"; break;
    case LayoutReadProblem::WRONG_SIZE:
      error = path + " is not a layout file: " + std::to_string(read.size) + " bytes instead of " +
              std::to_string(LAYOUT_FILE_SIZE);
      break;
    default:
      error = "cannot read " + path + ": " + std::strerror(read.problem == LayoutReadProblem::DENIED ? EACCES : EIO);
  }
  return false;
}

bool endsWithKbd(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".KBD";
}

namespace {

// A name that is no file but a layout of the system's XKB data, as typewarp takes it.
bool readXkbInput(const std::string& name, UnicodeLayout& layout) {
  XkbLayoutName xkb;
  if (namesLayoutFile(name.c_str()) || !parseXkbLayoutName(name, xkb)) return false;
  XkbSession session;
  XkbImport import;
  std::string error;
  if (!session.ok() || !importXkbLayout(session, xkb, import, error)) return false;
  layout = import.layout;
  layout.name = xkbLayoutLabel(xkb);
  return true;
}

}  // namespace

bool readLayoutInput(const std::string& name, UnicodeLayout& layout, std::string& error) {
  if (readXkbInput(name, layout)) return true;
  const std::string path = findLayoutFile(name.c_str());
  if (endsWithKbd(path)) {
    LayoutImage image;
    if (!readLayoutFile(path, image, error)) return false;
    layout = unicodeFromImage(image);
    return true;
  }
  std::string text;
  if (!readTextFile(path, SOURCE_FILE_MAX, text, error)) return false;
  SourceError sourceError;
  if (readLayoutSource(text, layout, sourceError)) return true;
  error = sourceErrorText(path, sourceError);
  return false;
}

bool readTextFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& error) {
  struct stat info;
  const int fd = openRegular(path, info, error);
  if (fd < 0) return false;
  const bool read = readUpTo(fd, maxBytes + 1, text);
  const int saved = errno;
  close(fd);
  errno = saved;
  if (!read) {
    error = failure("cannot read", path);
    return false;
  }
  if (text.size() > maxBytes) {
    error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  return true;
}

bool stageFile(StagedFile& file, const std::string& path, const std::string& bytes, std::string& error) {
  StageOptions options;
  options.create = true;
  if (file.open(path, options) && file.write(bytes.data(), bytes.size())) return true;
  error = "cannot write " + path + ": " + file.reason();
  return false;
}

bool commitFile(StagedFile& file, const std::string& path, std::string& error) {
  if (file.commit()) return true;
  error = "cannot write " + path + ": " + file.reason();
  return false;
}

bool replaceFile(const std::string& path, const std::string& bytes, std::string& error) {
  StagedFile file;
  return stageFile(file, path, bytes, error) && commitFile(file, path, error);
}

bool pathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool pathMissing(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool removeFile(const std::string& path, std::string& error) {
  if (unlink(path.c_str()) == 0) return true;
  error = "cannot remove " + path + ": " + std::strerror(errno);
  return false;
}

void removeEmptyFolder(const std::string& path) { rmdir(path.c_str()); }

bool makeFolders(const std::string& path, std::string& error) {
  std::string prefix;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    prefix = path.substr(0, at);
    if (prefix.empty()) continue;
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      error = failure("cannot create the folder", prefix);
      return false;
    }
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    error = failure("cannot create the folder", path);
    return false;
  }
  return true;
}

bool runningAsRoot() { return geteuid() == 0; }

void shareNewFiles() {
  constexpr mode_t SHARED_UMASK = 022;
  umask(SHARED_UMASK);
}

bool setFileMode(const std::string& path, unsigned mode, std::string& error) {
  if (chmod(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  error = failure("cannot set the mode of", path);
  return false;
}
