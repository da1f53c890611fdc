/*
 * Loads a library from beside one already loaded, else by the loader's own search, and looks up
 * functions in it.
 */
#include "platform/private_module.h"

#include <dlfcn.h>

#include <string>

void* openPrivateModule(const char* file, const void* neighbour) {
  Dl_info info{};
  if (dladdr(neighbour, &info) != 0 && info.dli_fname != nullptr) {
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      if (void* module = dlopen((path.substr(0, slash + 1) + file).c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    }
  }
  return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

void* privateModuleFunction(void* module, const char* name) {
  return module == nullptr ? nullptr : dlsym(module, name);
}

std::string privateModuleError() {
  // dlerror clears its message once given, so a second call without a new failure returns "not
  // found".
  const char* error = dlerror();
  return error != nullptr ? error : "not found";
}
