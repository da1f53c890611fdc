// libtypewarp-draw.so: the commands of drawing_commands.h behind the entry points the program
// typewarp looks up (drawing_module.h), the terminal console installed for those that draw.
#include <cstring>
#include <string>
#include <type_traits>

#include "cli/drawing_commands.h"
#include "cli/drawing_module.h"
#include "layout/unicode_resident.h"
#include "platform/vio.h"
#include "resident/unicode_layout_format.h"
#include "terminal/terminal_console.h"

#define MODULE_ENTRY extern "C" __attribute__((visibility("default")))

MODULE_ENTRY int typewarpReadXkbLayout(const char* name, unsigned char* bytes, std::size_t* counts) {
  SystemXkbLayout read;
  if (!readSystemXkbLayout(name, read)) return 0;
  const std::string form = unicodeLayoutBytes(read.layout);
  std::memcpy(bytes, form.data(), UNICODE_LAYOUT_SIZE);
  counts[0] = read.characters;
  counts[1] = read.kept;
  return 1;
}

MODULE_ENTRY int typewarpDrawActiveLayout() {
  installConsole(&terminalConsole());
  return drawActiveLayout() ? 1 : 0;
}

MODULE_ENTRY void typewarpRunLayoutEditor(const char* fileName) {
  installConsole(&terminalConsole());
  runLayoutEditor(fileName);
}

// The entry points' types as the program uses them.
static_assert(std::is_same_v<decltype(&typewarpReadXkbLayout), ReadXkbLayoutEntry>);
static_assert(std::is_same_v<decltype(&typewarpDrawActiveLayout), DrawActiveLayoutEntry>);
static_assert(std::is_same_v<decltype(&typewarpRunLayoutEditor), RunLayoutEditorEntry>);
