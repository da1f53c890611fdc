// The Dos* module services on POSIX: a module NAME is the shared library libname.so, found
// the way the dynamic linker finds the program's own libraries.
#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/dos.h"

namespace {

std::string libraryFileName(const char* moduleName) {
  std::string file = "lib";
  for (const char* c = moduleName; *c != '\0'; ++c) {
    file += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return file + ".so";
}

void copyFailName(char* failName, ULONG failNameLength, const char* text) {
  if (failName == nullptr || failNameLength == 0) return;
  std::strncpy(failName, text, failNameLength - 1);
  failName[failNameLength - 1] = '\0';
}

}  // namespace

APIRET DosLoadModule(char* failName, ULONG failNameLength, const char* moduleName, HMODULE* module) {
  const std::string file = libraryFileName(moduleName);
  void* handle = dlopen(file.c_str(), RTLD_NOW);
  if (handle == nullptr) {
    copyFailName(failName, failNameLength, file.c_str());
    return ERROR_MOD_NOT_FOUND;
  }
  *module = handle;
  return NO_ERROR;
}

APIRET DosQueryProcAddr(HMODULE module, ULONG, const char* name, void** address) {
  void* own = dlsym(module, name);
  if (own == nullptr) return ERROR_PROC_NOT_FOUND;
  // A program that names a module's data itself (the tests name V1 and V2) holds its own copy of
  // it (a copy relocation), which the module's code then uses too: the address the process binds
  // the name to is the one to give. The programs name no record and reach them only through here.
  void* bound = dlsym(RTLD_DEFAULT, name);
  *address = bound != nullptr ? bound : own;
  return NO_ERROR;
}
