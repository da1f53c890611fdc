/// The SwitchKey and AltUpper settings: their panels in the editor's right-hand box and the
/// SwitchKey dialog that reads, checks, confirms and stores a new SwitchKey in workHeader.
#pragma once
#include <cstdint>
#include "editor/editor_state.h"
#include "layout/layout_record.h"  // foldFunctionKeyCode

// The panels show the editor's workHeader.
void drawSwitchKeyPanel(const EditorState& editor);
// Also sets the AltUpper KeyType label beside the selected-key box.
void drawAltUpperPanel(EditorState& editor);
// Returns once a new SwitchKey is confirmed and stored; the picture under the dialog is redrawn.
void editSwitchKey(EditorState& editor);
