/// A private library of the programs (in their folder lib/typewarp) opened only when first needed,
/// so that what it links costs nothing to a run that does not use it.
#pragma once
#include <string>

// The library `file` in the folder of the loaded library that holds `neighbour` (an address in
// it), else found through the program's library path; nullptr when it cannot be opened. (A
// sanitizer's dlopen looks in its own library path, not the program's, so the folder is named.)
void* openPrivateModule(const char* file, const void* neighbour);
// The address of the function `name` in a module from openPrivateModule, or nullptr.
void* privateModuleFunction(void* module, const char* name);
// Why the last open or look-up failed (the loader's message).
std::string privateModuleError();
