/// The Layout Editor's frame: loading, the editor screen, the editing passes and the save prompt.
#pragma once
#include <cstdint>

enum class SaveAnswer { Yes, No, Cancel };

// Runs the editor on fileName, or on the current layoutFileName when fileName is null; a name
// ending in .layout is a layout source, edited in Unicode and written again as a source.
void editLayoutFile(const char* fileName);
void paintEditorScreen();
SaveAnswer askSaveChanges();
// The two help lines at the foot of the editor screen, and the row of the first (one row higher
// on a 24-row screen).
void drawHelpLines();
std::uint16_t helpLineRow();
