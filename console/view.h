/// What /View shows: a layout's name, SwitchKey and AltUpper as text lines, and the
/// keyboard picture drawn below them.
#pragma once
#include "console/picture.h"
#include "layout/layout_record.h"
#include "layout/unicode_layout.h"

// Rows the view needs from the picture's first row to the bottom of the screen: the picture,
// the row the cursor is put on, and the row the final newline moves to.
constexpr unsigned VIEW_ROWS = 15;

// What /View works on: the working copies it takes the layout into, and their picture.
struct LayoutView {
  explicit LayoutView(WorkingLayout& copies) : layout(copies), picture(copies.workKeyTable) {}
  WorkingLayout& layout;
  KeyboardPicture picture;
};

// Everything after binding: takes the layout into the working copies, prints its lines and
// draws the picture (as text rows on standard output when there is no console or standard
// output goes elsewhere). False, with a message on standard error and nothing printed, when the
// console the picture would be drawn on is narrower than the picture.
bool showLayout(LayoutView& view, const LayoutHeader& header, const KeyTable& table);
// The same for a Unicode layout: its name, and the picture with its own characters; header and
// table are its code page 850 projection (the SwitchKey and AltUpper lines come from them).
bool showUnicodeLayout(LayoutView& view, const LayoutHeader& header, const KeyTable& table,
                       const UnicodeLayout& layout);
