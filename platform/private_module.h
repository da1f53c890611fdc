/// A private library of the programs (in their folder lib/typewarp) opened only when first needed,
/// so that what it links costs nothing to a run that does not use it.
#pragma once

// The library `file`, found through the program's library path (RUNPATH); nullptr when it cannot
// be opened. Opened once per process: later calls give the same handle.
void* openPrivateModule(const char* file);
// The address of the function `name` in a module from openPrivateModule, or nullptr.
void* privateModuleFunction(void* module, const char* name);
