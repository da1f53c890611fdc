/// The entry points of libtypewarp-draw.so, which holds the commands of drawing_commands.h with
/// the terminal console, for the program typewarp to open when one of them runs. Each returns 0,
/// or the exit status of a failure it has reported itself (the console put back first).
#pragma once
#include <cstddef>

#include "layout/layout_record.h"

constexpr const char* DRAWING_MODULE_FILE = "libtypewarp-draw.so";

extern "C" {
// readSystemXkbLayout: *found 1 with the layout in bytes (UNICODE_LAYOUT_SIZE, the resident byte
// form), counts[0] its characters and counts[1] those kept; *found 0 when the system has none.
using ReadXkbLayoutEntry = int (*)(const char* name, unsigned char* bytes, std::size_t* counts, int* found);
// drawActiveLayout into *copies: *shown 1 when it was shown.
using DrawActiveLayoutEntry = int (*)(WorkingLayout* copies, int* shown);
// runLayoutEditor.
using RunLayoutEditorEntry = int (*)(const char* fileName);
}

constexpr const char* READ_XKB_LAYOUT_ENTRY = "typewarpReadXkbLayout";
constexpr const char* DRAW_ACTIVE_LAYOUT_ENTRY = "typewarpDrawActiveLayout";
constexpr const char* RUN_LAYOUT_EDITOR_ENTRY = "typewarpRunLayoutEditor";
