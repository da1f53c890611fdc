// PLACEHOLDER: replaced by the real implementation.
#include "cli/resident_commands.h"
#include <cstdlib>
int bindResident() { return 1; }
void loadCommand() { std::abort(); }
void killCommand() { std::abort(); }
void toggleCommand() { std::abort(); }
void statusCommand() { std::abort(); }
void printNotLoaded() {}
