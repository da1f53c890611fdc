#include "editor/edited_layout.h"

#include <algorithm>
#include <iterator>

#include "editor/picker.h"
#include "editor/unicode_picker.h"
#include "layout/layout_record.h"
#include "text/cp850.h"

UnicodeLayout* editedSource = nullptr;
const UnicodeLayout* loadedSource = nullptr;

LayoutCell editedCell(std::size_t slot, int keyType) {
  if (editedSource != nullptr) return editedSource->keys[slot].cells[keyType - 1];
  return cp850ToUnicode(workKeyTable.keys[slot].chars[keyType - 1]);
}

void setEditedCell(std::size_t slot, int keyType, LayoutCell cell) {
  if (editedSource != nullptr) {
    editedSource->keys[slot].cells[keyType - 1] = cell;
  } else {
    workKeyTable.keys[slot].chars[keyType - 1] = static_cast<std::uint8_t>(cellCp850Byte(cell));
  }
}

std::uint8_t& editedCapsLock(std::size_t slot) {
  return editedSource != nullptr ? editedSource->keys[slot].capsLock : workKeyTable.keys[slot].capsLock;
}

void restoreEditedKey(std::size_t slot) {
  if (editedSource != nullptr) {
    const UnicodeKey& loaded = loadedSource->keys[slot];
    std::copy(std::begin(loaded.cells), std::end(loaded.cells), std::begin(editedSource->keys[slot].cells));
  } else {
    const KeyRecord& loaded = loadedKeyTable.keys[slot];
    std::copy(std::begin(loaded.chars), std::end(loaded.chars), std::begin(workKeyTable.keys[slot].chars));
  }
  editedCapsLock(slot) =
      editedSource != nullptr ? loadedSource->keys[slot].capsLock : loadedKeyTable.keys[slot].capsLock;
}

LayoutCell chooseCell(LayoutCell current) {
  if (editedSource != nullptr) return pickUnicodeCharacter(current);
  return cp850ToUnicode(pickCharacter(static_cast<std::uint8_t>(cellCp850Byte(current))));
}
