#include "platform/private_module.h"

#include <dlfcn.h>

void* openPrivateModule(const char* file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

void* privateModuleFunction(void* module, const char* name) {
  return module == nullptr ? nullptr : dlsym(module, name);
}
