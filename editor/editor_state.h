/// The Layout Editor's own state for one run: the layout source under edit (as read and as
/// edited), the header as loaded, the selected key and the notices said. One object, made by the
/// editor's entry and passed by reference through its passes.
#pragma once
#include <cstddef>
#include <string>

#include "layout/layout_record.h"
#include "layout/unicode_layout.h"

struct EditorState {
  // A layout source under edit: its text as read (written again with its comments), the layout as
  // loaded and as edited. While a layout file is edited (editingSource false) they are unused:
  // workKeyTable and loadedKeyTable hold the layout.
  bool editingSource = false;
  std::string sourceText;
  UnicodeLayout sourceLoaded;
  UnicodeLayout sourceEdited;
  // The header as the file held it when loaded (for a source, its projection), beside
  // loadedKeyTable: what the resident library holds when this file is the loaded layout.
  LayoutHeader loadedHeader{};
  // Picture position (index into keyPlaces, not a slot) of the selected key, 0..47.
  std::size_t selectedPosition = 0;
  // Whether the picker of a layout file said that it holds code page 850 only.
  bool codePageNoticeShown = false;
};
