/// The commands that drive the resident library: load, /Kill, /Toggle, /Status, /View, and the
/// not-loaded message.
#pragma once

void loadCommand();
void killCommand();
void toggleCommand();
void statusCommand();
// Binds, and shows the active layout when the library says loaded (console/view.h draws it).
void viewLayout();
// "Typewarp is not loaded. ..." on standard output.
void printNotLoaded();
