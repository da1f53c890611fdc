#include "platform/bundled_layouts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#ifndef TYPEWARP_BUNDLED_LAYOUTS
#define TYPEWARP_BUNDLED_LAYOUTS "../share/typewarp/layouts"
#endif

namespace {

// The installed layouts folder, relative to the program's own folder.
constexpr const char* INSTALLED_LAYOUTS = TYPEWARP_BUNDLED_LAYOUTS;
// In the build tree the program is bin/typewarp, the layouts are in layouts/, and the build
// folder holds CMake's cache.
constexpr const char* BUILD_TREE_LAYOUTS = "../layouts";
constexpr const char* BUILD_TREE_MARK = "../CMakeCache.txt";

// The folder of the running program, with a trailing "/"; empty when it cannot be found.
std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

bool isRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path without "." and ".." parts, as a user would write it.
std::string resolved(const std::string& path) {
  char result[PATH_MAX];
  return realpath(path.c_str(), result) != nullptr ? std::string(result) : path;
}

}  // namespace

std::string bundledLayoutsFolder() {
  const std::string folder = programFolder();
  if (folder.empty()) return {};
  const std::string installed = folder + INSTALLED_LAYOUTS;
  if (isFolder(installed)) return resolved(installed);
  const std::string built = folder + BUILD_TREE_LAYOUTS;
  return isRegularFile(folder + BUILD_TREE_MARK) && isFolder(built) ? resolved(built) : std::string{};
}

std::string findLayoutFile(const char* name) {
  struct stat info;
  if (lstat(name, &info) == 0) return name;
  const std::string bundled = bundledLayoutPath(name);
  return bundled.empty() ? std::string(name) : bundled;
}

std::string bundledLayoutPath(const char* name) {
  if (name[0] == '\0' || std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0) {
    return {};
  }
  const std::string folder = programFolder();
  if (folder.empty()) return {};
  const std::string installed = folder + INSTALLED_LAYOUTS + "/" + name;
  if (isRegularFile(installed)) return installed;
  if (!isRegularFile(folder + BUILD_TREE_MARK)) return {};
  const std::string built = folder + BUILD_TREE_LAYOUTS + "/" + name;
  return isRegularFile(built) ? built : std::string{};
}
