// libtypewarp-draw.so: the commands of drawing_commands.h behind the entry points the program
// typewarp looks up (drawing_module.h). Each runs with the terminal console installed and puts it
// back as the program's main would; a failure is reported here, where the console is, and its
// status handed back.
#include <cstring>
#include <string>
#include <type_traits>

#include "cli/drawing_commands.h"
#include "cli/drawing_module.h"
#include "layout/command_failure.h"
#include "layout/unicode_resident.h"
#include "resident/unicode_layout_format.h"
#include "terminal/console.h"
#include "terminal/terminal_console.h"

#define MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

template <typename Command>
int runCommand(Command command) {
  ScopedConsole console(&terminalConsole());
  try {
    command();
  } catch (const CommandFailure& failure) {
    return reportCommandFailure(failure);
  }
  restoreConsole();
  return 0;
}

}  // namespace

MODULE_ENTRY int typewarpReadXkbLayout(const char* name, unsigned char* bytes, std::size_t* counts, int* found) {
  return runCommand([&] {
    SystemXkbLayout read;
    *found = readSystemXkbLayout(name, read) ? 1 : 0;
    if (*found == 0) return;
    const std::string form = unicodeLayoutBytes(read.layout);
    std::memcpy(bytes, form.data(), UNICODE_LAYOUT_SIZE);
    counts[0] = read.characters;
    counts[1] = read.kept;
  });
}

MODULE_ENTRY int typewarpDrawActiveLayout(WorkingLayout* copies, int* shown) {
  return runCommand([&] { *shown = drawActiveLayout(*copies) ? 1 : 0; });
}

MODULE_ENTRY int typewarpRunLayoutEditor(const char* fileName) {
  return runCommand([&] { runLayoutEditor(fileName); });
}

// The entry points' types as the program uses them.
static_assert(std::is_same_v<decltype(&typewarpReadXkbLayout), ReadXkbLayoutEntry>);
static_assert(std::is_same_v<decltype(&typewarpDrawActiveLayout), DrawActiveLayoutEntry>);
static_assert(std::is_same_v<decltype(&typewarpRunLayoutEditor), RunLayoutEditorEntry>);
