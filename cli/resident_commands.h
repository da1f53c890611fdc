/// The commands that drive the resident library: load, /Kill, /Toggle, /Status and /View.
#pragma once
#include "cli/dispatch.h"

// Each sets the program's lastStatus and, when it fails, its commandStatus.
void loadCommand(ProgramState& program);
void killCommand(ProgramState& program);
void toggleCommand(ProgramState& program);
void statusCommand(ProgramState& program);
// Binds, and shows the active layout when the library says loaded (console/view.h draws it),
// taking it into the program's working copies.
void viewLayout(ProgramState& program);
