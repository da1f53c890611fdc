/// The Layout Editor's own state for one run: the layout file under edit with its working copies,
/// the keyboard picture drawn of them, the layout source under edit (as read and as edited), the
/// header as loaded, the selected key and the notices said. One object, made by the editor's
/// entry and passed by reference through its passes.
#pragma once
#include <cstddef>
#include <string>

#include "console/picture.h"
#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "layout/unicode_layout.h"

// What one run finds out and changes beside the layout file, forgotten when the next run starts.
struct EditorRun {
  // A layout source under edit: its text as read (written again with its comments), the layout as
  // loaded and as edited. While a layout file is edited (editingSource false) they are unused:
  // the working copies workKeyTable and loadedKeyTable hold the layout.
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

struct EditorState : EditorRun {
  // The file under edit, its name and the working copies of its layout (workHeader, which the
  // SwitchKey and AltUpper panels change, loadedKeyTable and workKeyTable).
  LayoutSession layout;
  // The picture of workKeyTable (or of sourceEdited), with the selected KeyType.
  KeyboardPicture picture{layout.workKeyTable};
};
