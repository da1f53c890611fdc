// The program's side of drawing_commands.h: libtypewarp-draw.so opened when one of them first
// runs, beside libtypewarp.so, so that the commands that load and report the state never load
// the terminal libraries nor libxkbcommon.
#include <string>

#include "cli/drawing_commands.h"
#include "cli/drawing_module.h"
#include "layout/command_failure.h"
#include "layout/unicode_resident.h"
#include "platform/private_module.h"
#include "resident/typewarp_resident.h"
#include "resident/unicode_layout_format.h"

namespace {

// The module's entry point `name`; the command fails, saying why, when there is none.
template <typename Entry>
Entry moduleEntry(const char* name) {
  static void* module = openPrivateModule(DRAWING_MODULE_FILE, reinterpret_cast<const void*>(&residentStamp));
  auto entry = reinterpret_cast<Entry>(privateModuleFunction(module, name));
  if (entry == nullptr) {
    throw CommandFailure{"typewarp: cannot open " + std::string(DRAWING_MODULE_FILE) +
                         ", which draws and reads XKB layouts: " + privateModuleError() + "\n"};
  }
  return entry;
}

// A failure inside the module was reported there: the command ends with its status.
void endFailed(int status) {
  if (status != 0) throw CommandFailure{"", status};
}

}  // namespace

bool readSystemXkbLayout(const char* name, SystemXkbLayout& read) {
  std::string bytes(UNICODE_LAYOUT_SIZE, '\0');
  std::size_t counts[2] = {};
  int found = 0;
  endFailed(moduleEntry<ReadXkbLayoutEntry>(READ_XKB_LAYOUT_ENTRY)(name, reinterpret_cast<unsigned char*>(bytes.data()),
                                                                   counts, &found));
  if (found == 0) return false;
  read.characters = counts[0];
  read.kept = counts[1];
  return unicodeLayoutFromBytes(bytes, read.layout);
}

bool drawActiveLayout(WorkingLayout& copies) {
  int shown = 0;
  endFailed(moduleEntry<DrawActiveLayoutEntry>(DRAW_ACTIVE_LAYOUT_ENTRY)(&copies, &shown));
  return shown != 0;
}

void runLayoutEditor(const char* fileName) {
  endFailed(moduleEntry<RunLayoutEditorEntry>(RUN_LAYOUT_EDITOR_ENTRY)(fileName));
}
