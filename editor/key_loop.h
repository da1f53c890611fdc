/// The editor's key loop: the selected key highlighted and moved with the cursor keys, its
/// characters and CapsLock flag edited or restored, and F1/F2 for the SwitchKey and AltUpper.
#pragma once
#include "editor/editor_state.h"

// Runs until Esc, from the editor's selected key.
void runKeyLoop(EditorState& editor);
// Move the selection to the neighbouring picture row, to the key standing nearest above or below.
void moveSelectionUp(EditorState& editor);
void moveSelectionDown(EditorState& editor);
