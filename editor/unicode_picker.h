/// The character picker of a layout source: the code page 850 chart as for a layout file, and
/// any character typed or pasted, found by its Unicode name or U+ and its code (F3), or a dead
/// key chosen from the list of dead keys (F4).
#pragma once
#include "console/picture.h"
#include "editor/editor_state.h"
#include "layout/unicode_layout.h"

// Returns the chosen cell, the cell passed in (Esc) or no character (Delete).
LayoutCell pickUnicodeCharacter(EditorState& editor, LayoutCell current);
// The dialogs on their own, over the picture, which they draw again as they close: the chosen
// cell, or NO_CHARACTER when left with Esc.
LayoutCell findCharacterByName(const KeyboardPicture& picture);
LayoutCell chooseDeadKey(const KeyboardPicture& picture);
