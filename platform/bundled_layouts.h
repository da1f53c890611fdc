/// Where the layouts that come with the program are: the installed layouts folder beside the
/// program's prefix, or the build tree's when the program runs from there.
#pragma once
#include <string>

// The path of the bundled layout file `name` (a bare file name such as "DE.KBD"), or an empty
// string when no bundled layout has that name.
std::string bundledLayoutPath(const char* name);
