/// The commands that drive the resident library: load, /Kill, /Toggle, /Status, and the
/// binding to its shared records.
#pragma once

// Binds to the library's shared records V1 and V2; 0 on success, 1 otherwise.
int bindResident();
void loadCommand();
void killCommand();
void toggleCommand();
void statusCommand();
// "Typewarp is not loaded. ..." on standard output.
void printNotLoaded();
