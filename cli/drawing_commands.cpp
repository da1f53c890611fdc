/*
 * Turns an XKB layout name into a Unicode layout, draws the active layout and starts the editor.
 */
#include "cli/drawing_commands.h"

#include <string>

#include "console/view.h"
#include "editor/editor.h"
#include "layout/resident_binding.h"
#include "layout/unicode_resident.h"
#include "layout/xkb_import.h"

bool readSystemXkbLayout(const char* text, SystemXkbLayout& read) {
  XkbLayoutName name;
  if (!parseXkbLayoutName(text, name)) return false;
  XkbSession session;
  XkbImport import;
  std::string error;
  // Every failure returns before read is touched, and the error text is dropped.
  if (!session.ok() || !importXkbLayout(session, name, import, error)) return false;
  read.layout = import.layout;
  read.layout.name = xkbLayoutLabel(name);
  read.characters = import.characters;
  // Lost characters still count in characters: 100 with 3 lost gives 97 kept.
  read.kept = import.characters - import.lost.size();
  return true;
}

bool drawActiveLayout(WorkingLayout& copies) {
  LayoutView view(copies);
  UnicodeLayout layout;
  // With no stored Unicode layout, the shared header and table alone are drawn.
  return storedUnicodeLayout(layout) ? showUnicodeLayout(view, *sharedHeader, *sharedTable, layout)
                                     : showLayout(view, *sharedHeader, *sharedTable);
}

void runLayoutEditor(const char* fileName) { editLayoutFile(fileName); }
