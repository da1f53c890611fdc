/// The Layout Editor's frame: loading, the editor screen, the editing passes and the save prompt.
#pragma once

enum class SaveAnswer { Yes, No, Cancel };

// Runs the editor on fileName, or on the current layoutFileName when fileName is null.
void editLayoutFile(const char* fileName);
void paintEditorScreen();
SaveAnswer askSaveChanges();
