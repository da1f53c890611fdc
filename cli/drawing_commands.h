/// What only some runs do, apart from the commands that load and report the state: /View's
/// picture, the Layout Editor, a layout read from the system's XKB data. They need the terminal
/// libraries and libxkbcommon, so the program reaches them through libtypewarp-draw.so, opened
/// when one of them runs (drawing_module.cpp); tests link them directly (drawing_commands.cpp).
#pragma once
#include <cstddef>

#include "layout/layout_record.h"
#include "layout/unicode_layout.h"

// A layout read from the system's XKB data, named as given, and how many of the characters on
// its 48 keys it kept.
struct SystemXkbLayout {
  UnicodeLayout layout;
  std::size_t characters = 0;
  std::size_t kept = 0;
};

// Reads the XKB layout `name` ("ru", "de(nodeadkeys)"); false when the system has none of that name.
bool readSystemXkbLayout(const char* name, SystemXkbLayout& read);
// Draws the active layout (V1/V2 and the Unicode layout beside them, as last read), taking it into
// the working copies; false when it could not be shown.
bool drawActiveLayout(WorkingLayout& copies);
// The Layout Editor on fileName (null: a new layout); ends the process when it cannot run.
void runLayoutEditor(const char* fileName);
