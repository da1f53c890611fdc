/// A printable picture of a layout: an SVG page of A4 landscape with the 48 keys in their rows,
/// each key's four levels in its corners as text (so that they can be searched and copied),
/// dead keys and Caps Lock keys marked, the layout's name and a legend.
#pragma once
#include <string>

#include "layout/unicode_layout.h"

// The SVG document. Each level's text element carries data-key (AE01..) and data-level (1..4);
// a dead key shows its accent (class "dead"), a control character its Control Pictures sign.
std::string writeSvgPicture(const UnicodeLayout& layout);
