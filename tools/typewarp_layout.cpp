// typewarp-layout: builds layout files from their readable sources and shows any layout file as
// source.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/layout_source.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

constexpr const char* USAGE =
    "Usage: typewarp-layout build SOURCE OUT.KBD   builds a layout file from its source\n"
    "       typewarp-layout show FILE.KBD          prints a layout file as source\n";

int failed(const std::string& message) {
  std::fprintf(stderr, "typewarp-layout: %s\n", message.c_str());
  return EXIT_FAILED;
}

bool readWholeFile(const char* path, std::string& bytes) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return n == 0;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the file whole or not at all: a temporary file in the same folder, renamed over out.
bool replaceFile(const std::string& out, const std::string& bytes) {
  const std::size_t slash = out.rfind('/');
  std::string temporary = (slash == std::string::npos ? std::string() : out.substr(0, slash + 1)) +
                          ".typewarp-layout-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), out.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
  }
  return ok;
}

int build(const char* sourcePath, const char* outPath) {
  std::string text;
  if (!readWholeFile(sourcePath, text)) {
    return failed(std::string("cannot read ") + sourcePath + ": " + std::strerror(errno));
  }
  LayoutImage layout;
  SourceError error;
  if (!readLayoutSource(text, layout, error)) {
    std::fprintf(stderr, "%s:%d: %s\n", sourcePath, error.line, error.message.c_str());
    return EXIT_FAILED;
  }
  if (!replaceFile(outPath, layoutBytes(layout))) {
    return failed(std::string("cannot write ") + outPath + ": " + std::strerror(errno));
  }
  return EXIT_OK;
}

int show(const char* path) {
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    return failed(std::string("cannot read ") + path + ": " + std::strerror(errno));
  }
  LayoutImage layout;
  if (!layoutFromBytes(bytes, layout)) {
    return failed(std::string(path) + " is not a layout file: " + std::to_string(bytes.size()) +
                  " bytes instead of " + std::to_string(LAYOUT_FILE_SIZE));
  }
  const std::string text = writeLayoutSource(layout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? EXIT_OK : failed("cannot write the source");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "build" && argc == 4) return build(argv[2], argv[3]);
  if (command == "show" && argc == 3) return show(argv[2]);
  std::fputs(USAGE, stderr);
  return EXIT_FAILED;
}
