/// Moving a layout between its 306-byte file (named by layoutFileName) and memory:
/// into the resident library's V1/V2, into the editor's working copies, and back to the file.
#pragma once

// Reads the file into V1/V2 through sharedHeader/sharedTable; ends the process on failure.
void loadLayoutToResident();
// Reads the file into workHeader, loadedKeyTable and workKeyTable; ends the process on failure.
void loadLayoutForEdit();
// Writes workHeader (its name set from layoutFileName) and workKeyTable back to the file;
// ends the process on failure.
void saveLayout();
