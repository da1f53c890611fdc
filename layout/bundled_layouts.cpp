#include "layout/bundled_layouts.h"

#include <cstring>

#include "platform/file_io.h"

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

}  // namespace

std::string bundledLayoutsFolder() {
  const std::string folder = programFolder();
  if (folder.empty()) return {};
  const std::string installed = folder + INSTALLED_LAYOUTS;
  if (isFolder(installed)) return resolvedPath(installed);
  const std::string built = folder + BUILD_TREE_LAYOUTS;
  return isRegularFile(folder + BUILD_TREE_MARK) && isFolder(built) ? resolvedPath(built) : std::string{};
}

std::string findLayoutFile(const char* name) {
  if (pathExists(name)) return name;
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
