/// The entry points of libtypewarp-draw.so, which holds the commands of drawing_commands.h with
/// the terminal console, for the program typewarp to open when one of them runs.
#pragma once
#include <cstddef>

constexpr const char* DRAWING_MODULE_FILE = "libtypewarp-draw.so";

extern "C" {
// readSystemXkbLayout: the layout into bytes (UNICODE_LAYOUT_SIZE, the resident byte form) and
// counts[0] characters, counts[1] kept; 0 when the system has no such layout.
using ReadXkbLayoutEntry = int (*)(const char* name, unsigned char* bytes, std::size_t* counts);
// drawActiveLayout on the terminal console; 0 when it could not be shown.
using DrawActiveLayoutEntry = int (*)();
// runLayoutEditor on the terminal console.
using RunLayoutEditorEntry = void (*)(const char* fileName);
}

constexpr const char* READ_XKB_LAYOUT_ENTRY = "typewarpReadXkbLayout";
constexpr const char* DRAW_ACTIVE_LAYOUT_ENTRY = "typewarpDrawActiveLayout";
constexpr const char* RUN_LAYOUT_EDITOR_ENTRY = "typewarpRunLayoutEditor";
