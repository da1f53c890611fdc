/// Moving a layout between its 306-byte file (named by layoutFileName) and memory:
/// into the resident library's V1/V2, into the editor's working copies, and back to the file.
#pragma once
#include <cstddef>
#include <string>

constexpr std::size_t LAYOUT_FILE_NAME_SIZE = 256;
constexpr const char* DEFAULT_LAYOUT_FILE = "TYPEWARP.KBD";

// The current layout file name, NUL-terminated, at most 255 bytes.
extern char layoutFileName[LAYOUT_FILE_NAME_SIZE];

// Copies name into layoutFileName; a name of 256 bytes or more is refused with a message on
// standard error and the process ends with status 1.
void setLayoutFileName(const char* name);
// The file the load command reads: layoutFileName or, when that bare name is missing from the
// current folder, the bundled layout of that name.
std::string layoutPathForLoad();
// Reads the file into V1/V2 through sharedHeader/sharedTable; ends the process on failure.
void loadLayoutToResident();
// Reads the file into workHeader, loadedKeyTable and workKeyTable; ends the process on failure.
void loadLayoutForEdit();
// Writes workHeader (its name set from layoutFileName) and workKeyTable back to the file;
// ends the process on failure.
void saveLayout();
