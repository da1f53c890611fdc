/*
 * Lets the editor read, change, restore and choose key cells in the same way for both kinds of
 * layout. editingSource picks the store on each call: Unicode cells in sourceEdited, or code page
 * 850 bytes in workKeyTable, converted on the way in and out. The loaded copies are only read, to
 * restore a key.
 */
#include "editor/edited_layout.h"

#include <algorithm>
#include <iterator>

#include "editor/picker.h"
#include "editor/unicode_picker.h"
#include "layout/layout_record.h"
#include "text/cp850.h"

LayoutCell editedCell(const EditorState& editor, std::size_t slot, int keyType) {
  // keyType counts from 1 and the arrays from 0, so KeyType 1 is cells[0].
  if (editor.editingSource) return editor.sourceEdited.keys[slot].cells[keyType - 1];
  return cp850ToUnicode(editor.layout.workKeyTable.keys[slot].chars[keyType - 1]);
}

void setEditedCell(EditorState& editor, std::size_t slot, int keyType, LayoutCell cell) {
  if (editor.editingSource) {
    editor.sourceEdited.keys[slot].cells[keyType - 1] = cell;
  } else {
    editor.layout.workKeyTable.keys[slot].chars[keyType - 1] = static_cast<std::uint8_t>(cellCp850Byte(cell));
  }
}

// The reference points into the store being edited, so assigning to it changes the layout
// directly.
std::uint8_t& editedCapsLock(EditorState& editor, std::size_t slot) {
  return editor.editingSource ? editor.sourceEdited.keys[slot].capsLock
                              : editor.layout.workKeyTable.keys[slot].capsLock;
}

void restoreEditedKey(EditorState& editor, std::size_t slot) {
  if (editor.editingSource) {
    const UnicodeKey& loaded = editor.sourceLoaded.keys[slot];
    std::copy(std::begin(loaded.cells), std::end(loaded.cells), std::begin(editor.sourceEdited.keys[slot].cells));
  } else {
    const KeyRecord& loaded = editor.layout.loadedKeyTable.keys[slot];
    std::copy(std::begin(loaded.chars), std::end(loaded.chars),
              std::begin(editor.layout.workKeyTable.keys[slot].chars));
  }
  editedCapsLock(editor, slot) =
      editor.editingSource ? editor.sourceLoaded.keys[slot].capsLock : editor.layout.loadedKeyTable.keys[slot].capsLock;
}

LayoutCell chooseCell(EditorState& editor, LayoutCell current) {
  if (editor.editingSource) return pickUnicodeCharacter(editor, current);
  // The chart picker works on bytes, so the current cell is projected to code page 850 first and
  // the chosen byte is turned back into a cell.
  return cp850ToUnicode(pickCharacter(editor, static_cast<std::uint8_t>(cellCp850Byte(current))));
}
