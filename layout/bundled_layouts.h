/// Where the layouts that come with the program are: the installed layouts folder beside the
/// program's prefix, or the build tree's when the program runs from there; and the one look-up
/// of a layout file by the name a user gives, shared by every program.
#pragma once
#include <string>
#include <vector>

// The path of the bundled layout file `name` (a bare file name such as "DE.KBD"), matched without
// regard to case, a name without extension being the source ("de" is de.layout); an empty
// string when no bundled layout has that name.
std::string bundledLayoutPath(const char* name);

// The bundled layouts folder, or an empty string when there is none.
std::string bundledLayoutsFolder();
// The file names in that folder, sorted.
std::vector<std::string> bundledLayoutNames();

// The file a layout name given by the user stands for: the name itself when it holds a "/" or
// names anything in the current folder, else the bundled layout of that name, else the name.
std::string findLayoutFile(const char* name);

// Whether a layout name stands for a file: anything of that name in the current folder, or a
// bundled layout.
bool namesLayoutFile(const char* name);
