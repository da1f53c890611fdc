#include "layout/bundled_layouts.h"

#include <algorithm>
#include <cctype>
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
// A bundled layout's readable source, found by its bare name.
constexpr const char* SOURCE_EXTENSION = ".layout";

bool sameWithoutCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::string bundledLayoutsFolder() {
  const std::string folder = programFolder();
  if (folder.empty()) return {};
  const std::string installed = folder + INSTALLED_LAYOUTS;
  if (isFolder(installed)) return resolvedPath(installed);
  const std::string built = folder + BUILD_TREE_LAYOUTS;
  return isRegularFile(folder + BUILD_TREE_MARK) && isFolder(built) ? resolvedPath(built) : std::string{};
}

bool namesLayoutFile(const char* name) { return pathExists(name) || !bundledLayoutPath(name).empty(); }

std::string findLayoutFile(const char* name) {
  if (pathExists(name)) return name;
  const std::string bundled = bundledLayoutPath(name);
  return bundled.empty() ? std::string(name) : bundled;
}

std::vector<std::string> bundledLayoutNames() {
  const std::string folder = bundledLayoutsFolder();
  std::vector<std::string> names = folder.empty() ? std::vector<std::string>{} : regularFilesIn(folder);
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
    const auto found = std::find_if(names.begin(), names.end(),
                                    [&](const std::string& file) { return sameWithoutCase(file, wanted); });
    if (found != names.end()) return folder + "/" + *found;
  }
  return {};
}
