/// The Layout Editor's frame: loading, the editor screen, the editing passes and the save prompt.
#pragma once
#include <cstdint>

#include "editor/editor_state.h"

enum class SaveAnswer { Yes, No, Cancel };

// Runs the editor on fileName, or on the state's layoutFileName (TYPEWARP.KBD in a new state) when
// fileName is null; a file that is a layout source is edited in Unicode and written again as a
// source. The state is the run's own, or the one given (left as the run ends; what an earlier run
// found out is forgotten as this one starts).
void editLayoutFile(const char* fileName);
void editLayoutFile(const char* fileName, EditorState& editor);
void paintEditorScreen(EditorState& editor);
SaveAnswer askSaveChanges();
// The two help lines at the foot of the editor screen, and the row of the first (one row higher
// on a 24-row screen).
void drawHelpLines();
std::uint16_t helpLineRow();
