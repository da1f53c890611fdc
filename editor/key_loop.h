/// The editor's key loop: the selected key highlighted and moved with the cursor keys, its
/// characters and CapsLock flag edited or restored, and F1/F2 for the SwitchKey and AltUpper.
#pragma once
#include <cstddef>

// Picture position (index into keyPlaces, not a slot) of the selected key, 0..47.
extern std::size_t selectedPosition;

// Runs until Esc.
void runKeyLoop();
// Move the selection to the neighbouring picture row, to the key standing nearest above or below.
void moveSelectionUp();
void moveSelectionDown();
