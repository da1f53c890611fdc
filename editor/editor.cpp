// PLACEHOLDER: replaced by the real implementation.
#include "editor/editor.h"
#include <cstdlib>
void editLayoutFile(const char*) { std::abort(); }
