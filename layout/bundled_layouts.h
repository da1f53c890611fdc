/// Where the layouts that come with the program are: the installed layouts folder beside the
/// program's prefix, or the build tree's when the program runs from there; and the one look-up
/// of a layout file by the name a user gives, shared by every program.
#pragma once
#include <string>

// The path of the bundled layout file `name` (a bare file name such as "DE.KBD"), or an empty
// string when no bundled layout has that name.
std::string bundledLayoutPath(const char* name);

// The bundled layouts folder, or an empty string when there is none.
std::string bundledLayoutsFolder();

// The file a layout name given by the user stands for: the name itself when it holds a "/" or
// names anything in the current folder, else the bundled layout of that name, else the name.
std::string findLayoutFile(const char* name);
