/// The layout the editor changes, cell by cell: the Unicode layout of a layout source, or a layout
/// file's working copies (workKeyTable, loadedKeyTable) read and written through the code page
/// 850 projection, so that a layout file's bytes change exactly as they always did.
#pragma once
#include <cstddef>

#include "layout/unicode_layout.h"

// The source being edited and the source as loaded; both null while a layout file is edited.
extern UnicodeLayout* editedSource;
extern const UnicodeLayout* loadedSource;

// The cell of KeyType keyType (KEYTYPE_*) of the key in slot.
LayoutCell editedCell(std::size_t slot, int keyType);
// Stores a cell; in a layout file only a cell code page 850 holds (the file's pickers give no other).
void setEditedCell(std::size_t slot, int keyType, LayoutCell cell);
std::uint8_t& editedCapsLock(std::size_t slot);
// The key's four cells and then its CapsLock value as loaded.
void restoreEditedKey(std::size_t slot);
// A new cell for the cell given, chosen by the user: the code page 850 chart for a layout file,
// every way of entry for a source.
LayoutCell chooseCell(LayoutCell current);
