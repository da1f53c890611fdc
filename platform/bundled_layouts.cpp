#include "platform/bundled_layouts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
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
// A bundled layout's readable source, found by its bare name.
constexpr const char* SOURCE_EXTENSION = ".layout";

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

bool namesLayoutFile(const char* name) {
  struct stat info;
  return lstat(name, &info) == 0 || !bundledLayoutPath(name).empty();
}

std::string findLayoutFile(const char* name) {
  struct stat info;
  if (lstat(name, &info) == 0) return name;
  const std::string bundled = bundledLayoutPath(name);
  return bundled.empty() ? std::string(name) : bundled;
}

std::vector<std::string> bundledLayoutNames() {
  std::vector<std::string> names;
  const std::string folder = bundledLayoutsFolder();
  // Read with opendir, not std::filesystem, whose library part brings the C++ streams and
  // locales into every program's start-up.
  DIR* entries = folder.empty() ? nullptr : opendir(folder.c_str());
  if (entries == nullptr) return names;
  while (const dirent* entry = readdir(entries)) {
    if (isRegularFile(folder + "/" + entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(entries);
  std::sort(names.begin(), names.end());
  return names;
}

std::string bundledLayoutPath(const char* name) {
  if (name[0] == '\0' || std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0) {
    return {};
  }
  const std::string folder = bundledLayoutsFolder();
  if (folder.empty()) return {};
  if (isRegularFile(folder + "/" + name)) return folder + "/" + name;
  // Without regard to case, and a bare name as its source: de, de.kbd and De.layout.
  const std::vector<std::string> names = bundledLayoutNames();
  for (const std::string& wanted : {std::string(name), std::string(name) + SOURCE_EXTENSION}) {
    const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& file) {
      return strcasecmp(file.c_str(), wanted.c_str()) == 0;
    });
    if (found != names.end()) return folder + "/" + *found;
  }
  return {};
}
