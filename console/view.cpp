// PLACEHOLDER: replaced by the real implementation.
#include "console/view.h"
#include <cstdlib>
void viewLayout() { std::abort(); }
