/// The commands that drive the resident library: load, /Kill, /Toggle, /Status and /View.
#pragma once

void loadCommand();
void killCommand();
void toggleCommand();
void statusCommand();
// Binds, and shows the active layout when the library says loaded (console/view.h draws it).
void viewLayout();
