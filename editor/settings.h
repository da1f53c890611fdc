/// The SwitchKey and AltUpper settings: their panels in the editor's right-hand box and the
/// SwitchKey dialog that reads, checks, confirms and stores a new SwitchKey in workHeader.
#pragma once
#include <cstdint>
#include "layout/layout_record.h"  // foldFunctionKeyCode

void drawSwitchKeyPanel();
// Also sets the AltUpper KeyType label beside the selected-key box.
void drawAltUpperPanel();
// Returns once a new SwitchKey is confirmed and stored; the picture under the dialog is redrawn.
void editSwitchKey();
